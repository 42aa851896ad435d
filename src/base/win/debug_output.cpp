// Threads: see debug_output.h.
#include "base/win/debug_output.h"

#include <windows.h>

#include <string>

#include "base/failure_report.h"
#include "base/win/utf.h"

namespace tallowmere {

namespace {

void to_debugger(std::string_view line) noexcept {
    std::wstring text = to_wide(line);
    // The line comes without a break: print_failure_line adds one only for stderr, and
    // OutputDebugStringW adds none.
    text += L"\n";
    OutputDebugStringW(text.c_str());
}

}  // namespace

// Takes the single sink slot, replacing any sink set earlier.
void send_failure_lines_to_debugger() noexcept { set_failure_line_sink(&to_debugger); }

}  // namespace tallowmere
