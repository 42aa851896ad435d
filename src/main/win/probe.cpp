// Placeholder for probe mode: attaches to the console and ends.
#include "main/win/probe.h"

#include <windows.h>

namespace tallowmere {

int run_probe(const std::vector<std::string>&) {
    AttachConsole(ATTACH_PARENT_PROCESS);
    return 0;
}

}  // namespace tallowmere
