#include "base/failure_report.h"

#include "base/hresult_text.h"

#include <atomic>
#include <cstdio>

namespace tallowmere {

namespace {
// Written once before the reporting threads start, read by each of them:
// acquire/release so that a thread sees the sink set before it began.
std::atomic<FailureLineSink> sink{nullptr};
}  // namespace

void set_failure_line_sink(FailureLineSink s) noexcept { sink.store(s, std::memory_order_release); }

std::string failure_line(std::string_view area, std::string_view step, std::uint32_t hr) {
    std::string line(area);
    if (!step.empty()) {
        line += ": ";
        line += step;
    }
    line += " failed: ";
    line += hresult_text(hr);
    return line;
}

void print_failure_line(std::string_view line) {
    std::fprintf(stderr, "%.*s\n", static_cast<int>(line.size()), line.data());
    std::fflush(stderr);
    if (const FailureLineSink s = sink.load(std::memory_order_acquire)) s(line);
}

}  // namespace tallowmere
