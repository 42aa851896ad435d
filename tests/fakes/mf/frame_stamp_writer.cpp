// Threads: see frame_stamp_writer.h.
#include "frame_stamp_writer.h"

#include <atomic>
#include <cstring>
#include <string>

#include "virtual_card.h"

namespace tallowmere::vcard {

// Keeps a ring of frame stamps in a memory-mapped file. open() maps the file, adopts or rebuilds
// its header and takes a source number; write() fills the next slot and then publishes it by
// raising the header's count. The destructor, a repeated open() and a failed one all release
// through close(). A null header_ marks the writer as closed and turns write() into a no-op.
FrameStampWriter::~FrameStampWriter() { close(); }

// Each member is tested and reset, so this also works on a half-finished open() and when called
// twice. entries_ points into the view at header_ and needs no unmapping of its own.
void FrameStampWriter::close() noexcept {
    if (header_) UnmapViewOfFile(header_);
    header_ = nullptr;
    entries_ = nullptr;
    if (mapping_) CloseHandle(mapping_);
    mapping_ = nullptr;
    if (file_ != INVALID_HANDLE_VALUE) CloseHandle(file_);
    file_ = INVALID_HANDLE_VALUE;
}

bool FrameStampWriter::open(std::string_view path) noexcept {
    close();
    const std::wstring name = windows_path(widen(path));
    const auto fail = [&](const char* step) {
        // The note comes before close(), whose calls could replace the last error.
        note("frame stamps " + std::string(path) + ": " + step + " failed (" + std::to_string(GetLastError()) +
             "); no stamps are written");
        close();
        return false;
    };
    if (name.empty()) return fail("the path's conversion");
    file_ = CreateFileW(name.c_str(), GENERIC_READ | GENERIC_WRITE,
                        FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_ALWAYS,
                        FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file_ == INVALID_HANDLE_VALUE) return fail("CreateFileW");
    // The explicit size makes a shorter file grow to 64 + 16 * 65536 = 1048640 bytes.
    mapping_ = CreateFileMappingW(file_, nullptr, PAGE_READWRITE, 0, TM_STAMPS_FILE_SIZE, nullptr);
    if (!mapping_) return fail("CreateFileMappingW");
    void* view = MapViewOfFile(mapping_, FILE_MAP_WRITE, 0, 0, TM_STAMPS_FILE_SIZE);
    if (!view) return fail("MapViewOfFile");
    header_ = static_cast<TmStampsHeader*>(view);
    entries_ = reinterpret_cast<TmStamp*>(static_cast<char*>(view) + sizeof(TmStampsHeader));

    // A file of another layout (or a new, zero-filled one) starts afresh;
    // a ring of this layout goes on, so that a reader follows a card that
    // was closed and opened again in one file.
    const bool ours = std::memcmp(header_->magic, TM_STAMPS_MAGIC, 8) == 0 && header_->version == TM_STAMPS_VERSION &&
                      header_->capacity == TM_STAMPS_CAPACITY;
    LARGE_INTEGER f;
    QueryPerformanceFrequency(&f);
    if (!ours) {
        // Also zeroes `written` and `sources`, so entries and source numbers start over.
        std::memset(view, 0, TM_STAMPS_FILE_SIZE);
        header_->version = TM_STAMPS_VERSION;
        header_->capacity = TM_STAMPS_CAPACITY;
        header_->qpc_frequency = f.QuadPart;
        // The magic last: a reader that finds it finds a whole header.
        std::atomic_thread_fence(std::memory_order_release);
        std::memcpy(header_->magic, TM_STAMPS_MAGIC, 8);
    }
    std::atomic_ref<std::uint32_t> sources(header_->sources);
    // fetch_add returns the old count: with 2 sources recorded, this one becomes 3.
    source_ = sources.fetch_add(1, std::memory_order_acq_rel) + 1;
    return true;
}

void FrameStampWriter::write(std::uint64_t frame, std::int64_t qpc) noexcept {
    if (!header_) return;
    std::atomic_ref<std::uint64_t> written(header_->written);
    const std::uint64_t k = written.load(std::memory_order_relaxed);
    // Only the slot wraps, not the count: k = 65537 overwrites slot 1.
    TmStamp& e = entries_[k % TM_STAMPS_CAPACITY];
    e.qpc = qpc;
    e.frame = static_cast<std::uint32_t>(frame);
    e.source = source_;
    written.store(k + 1, std::memory_order_release);
}

}  // namespace tallowmere::vcard
