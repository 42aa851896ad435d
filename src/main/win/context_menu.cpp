// Thread: main thread. See context_menu.h.
#include "main/win/context_menu.h"

namespace tallowmere {

void show_context_menu(MainWindow&) {}

}  // namespace tallowmere
