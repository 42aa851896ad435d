// Thread: any.
#pragma once

#include <windows.h>

#include <cstdint>
#include <string_view>

#include "base/failure_report.h"

namespace tallowmere {

// The HRESULT's bits as the portable failure records keep them.
constexpr std::uint32_t hresult_bits(HRESULT hr) noexcept { return static_cast<std::uint32_t>(hr); }

// Where a sequence of calls ended: the failing call as written and its
// HRESULT; an empty call when nothing failed.
struct FailedCall {
    std::string_view call;
    HRESULT hr = S_OK;
};

// The converter of TM_RETURN_IF_FAILED_AS for a function that returns the
// HRESULT itself and notes the failing call in `to` (which may be null).
class NoteFailure {
public:
    explicit NoteFailure(FailedCall* to) noexcept : to_(to) {}
    HRESULT operator()(HRESULT hr, std::string_view call) const noexcept {
        if (to_) *to_ = FailedCall{call, hr};
        return hr;
    }

private:
    FailedCall* to_;
};

}  // namespace tallowmere

// The one way Windows code fails: a call that fails ends the function there,
// with its HRESULT (TM_RETURN_IF_FAILED), with what `convert(hr, name)` makes
// of it for a function whose result is not an HRESULT — `name` is the
// failing call as written ("client->Initialize"), so that a failure says
// where it happened (TM_RETURN_IF_FAILED_AS) — or, for a step of a longer
// creation, after naming the step in `record` (anything with `step` and
// `hr`: TM_STEP). A call that reports success but leaves its out-object null
// fails as well, as S_OK, where the caller would otherwise go on with
// nothing (TM_RETURN_IF_FAILED_OR_NULL_AS).
#define TM_RETURN_IF_FAILED(expr)          \
    do {                                   \
        const HRESULT tm_hr_ = (expr);     \
        if (FAILED(tm_hr_)) return tm_hr_; \
    } while (0)

#define TM_RETURN_IF_FAILED_AS(expr, convert)                                       \
    do {                                                                            \
        const HRESULT tm_hr_ = (expr);                                              \
        if (FAILED(tm_hr_)) return convert(tm_hr_, ::tallowmere::call_name(#expr)); \
    } while (0)

#define TM_RETURN_IF_FAILED_OR_NULL_AS(expr, object, convert)                \
    do {                                                                     \
        TM_RETURN_IF_FAILED_AS(expr, convert);                               \
        if (!(object)) return convert(S_OK, ::tallowmere::call_name(#expr)); \
    } while (0)

#define TM_STEP(record, name, expr)    \
    do {                               \
        const HRESULT tm_hr_ = (expr); \
        if (FAILED(tm_hr_)) {          \
            (record).step = (name);    \
            (record).hr = tm_hr_;      \
            return tm_hr_;             \
        }                              \
    } while (0)
