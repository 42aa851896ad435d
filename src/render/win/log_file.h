// The optional log file "tallowmere-protokoll.txt" in the temporary-files
// folder, switched on by the environment variable TALLOWMERE_PROTOKOLL
// (present, whatever its value, even empty).
//
// Thread: the render thread only; it opens the file at its start, writes one
// statistics line per period and closes it when it ends. No lock.
#pragma once

#include <windows.h>

#include <string>
#include <string_view>

#include "base/win/handle.h"

namespace tallowmere {

class LogFile {
public:
    LogFile() = default;
    LogFile(const LogFile&) = delete;
    LogFile& operator=(const LogFile&) = delete;
    ~LogFile() = default;

    // Opens (creating or emptying) the file when logging is switched on.
    // Any failure leaves logging off without a word.
    void open_if_enabled();
    bool is_open() const noexcept { return static_cast<bool>(file_); }
    // Writes the line straight to the file; a failed write is ignored.
    void write(std::string_view line) noexcept;
    void close() noexcept;

    // The folder the system reports for temporary files, plus the file name;
    // empty when the folder cannot be read.
    static std::wstring path();

private:
    unique_handle file_;
};

}  // namespace tallowmere
