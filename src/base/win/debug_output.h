// Failure lines to the debugger's output (OutputDebugStringW): where a
// Windows GUI program's failures can be read without a console (DebugView,
// a debugger; under Wine the "debugstr" channel).
//
// Threads: installed by the window thread at start-up; the lines are sent
// from whichever thread reports them (OutputDebugStringW is thread-safe).
#pragma once

namespace tallowmere {

void send_failure_lines_to_debugger() noexcept;

}  // namespace tallowmere
