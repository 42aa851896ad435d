// Which failures of the graphics start are worth a line: the render thread
// retries device creation every 500 ms for as long as it fails, and a line per
// retry would bury the reason. A failure is reported when it differs from the
// last one reported (another step, another HRESULT, another compiler
// message), and the same failure again only once a success came in between.
//
// Thread: the render thread only.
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

// "Graphics: <step> failed: 0x887a0004", the line standard error and the log
// file get for a device that could not be made.
std::string graphics_failure_line(std::string_view step, std::uint32_t hr);

}  // namespace tallowmere
