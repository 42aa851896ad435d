/*
 * Builds the one-line failure text, leaving out the colon when there is no step, and writes such
 * lines to standard error.
 */
#include "base/failure_report.h"

#include "base/hresult_text.h"

#include <cstdio>

namespace tallowmere {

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
    // The precision bounds the read, as a string_view need not end in NUL.
    std::fprintf(stderr, "%.*s\n", static_cast<int>(line.size()), line.data());
    std::fflush(stderr);
}

}  // namespace tallowmere
