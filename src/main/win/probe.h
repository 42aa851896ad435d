// Probe mode: the console diagnostic report. Main thread; no window.
#pragma once

#include <string>
#include <vector>

namespace tallowmere {

int run_probe(const std::vector<std::string>& args);

}  // namespace tallowmere
