// The writer of the card's frame stamps (layout and reading rules in
// frame_stamps.h). Owned by one media source; write() runs on that
// source's timer thread only, open and the destructor on whichever thread
// creates and destroys the source. The mapped file is shared with readers in
// other processes, outside Wine too: Wine maps a file section with a shared
// Unix mapping of the file, so a reader's mmap of the same file sees each
// entry as soon as it is stored.
#pragma once

#include <windows.h>

#include <cstdint>
#include <string_view>

#include "frame_stamps.h"

namespace tallowmere::vcard {

class FrameStampWriter {
public:
    FrameStampWriter() = default;
    ~FrameStampWriter();
    FrameStampWriter(const FrameStampWriter&) = delete;
    FrameStampWriter& operator=(const FrameStampWriter&) = delete;

    // Maps the file (a Unix or Windows path; made when missing), starts a
    // fresh ring when it holds none of this layout, and counts one more
    // source. False, with a note on stderr, when it cannot.
    bool open(std::string_view path) noexcept;
    bool is_open() const noexcept { return header_ != nullptr; }

    // One entry: a store into the mapping, nothing that can block.
    void write(std::uint64_t frame, std::int64_t qpc) noexcept;

private:
    void close() noexcept;

    HANDLE file_ = INVALID_HANDLE_VALUE;
    HANDLE mapping_ = nullptr;
    TmStampsHeader* header_ = nullptr;
    TmStamp* entries_ = nullptr;
    std::uint32_t source_ = 0;
};

}  // namespace tallowmere::vcard
