// Failures worth a line on standard error, and when. The graphics start is
// retried every 500 ms, the capture and sound opens every 500 ms to 2 s, for
// as long as they fail, and a line per retry would bury the reason. A
// failure is reported when it differs from the last one reported (another
// step, another HRESULT, another compiler message), and the same failure
// again only once a success came in between.
//
// Thread: each ReportOnce belongs to the one thread that retries.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace tallowmere {

class ReportOnce {
public:
    // True when `what` should be reported now; remembers it.
    bool first(std::string_view what) {
        if (last_ && *last_ == what) return false;
        last_ = std::string(what);
        return true;
    }
    // After a success the same failure is news again.
    void success() noexcept { last_.reset(); }

private:
    std::optional<std::string> last_;
};

// "<area>: <step> failed: 0x887a0004"; without a step, "<area> failed: …".
std::string failure_line(std::string_view area, std::string_view step, std::uint32_t hr);

// The line on standard error, flushed at once (the program may be ended
// next, and a console or a pipe must have it by then), and to the sink below.
void print_failure_line(std::string_view line);

// Where failure lines go besides standard error, which a GUI program on
// Windows does not have outside a console (base/win/debug_output.h sends
// them to the debugger's output). Set once at start-up, before any thread
// that reports starts; called on the reporting thread.
using FailureLineSink = void (*)(std::string_view line) noexcept;
void set_failure_line_sink(FailureLineSink sink) noexcept;

// "Graphics: <step> failed: 0x887a0004", the line standard error and the log
// file get for a device that could not be made.
inline std::string graphics_failure_line(std::string_view step, std::uint32_t hr) {
    return failure_line("Graphics", step, hr);
}

// The called function in a call's source text, as the failure macros of
// base/win/hresult.h stringize it: "client->Initialize(a, b)" gives
// "client->Initialize", "::MFStartup (x)" gives "::MFStartup"; an
// expression without a call is given back whole (trimmed).
constexpr std::string_view call_name(std::string_view expr) {
    std::string_view head = expr.substr(0, expr.find('('));
    while (!head.empty() && (head.back() == ' ' || head.back() == '\n')) head.remove_suffix(1);
    while (!head.empty() && (head.front() == ' ' || head.front() == '\n')) head.remove_prefix(1);
    return head;
}

}  // namespace tallowmere
