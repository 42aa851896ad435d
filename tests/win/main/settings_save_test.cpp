// The window thread's saves while another copy of the program is in the
// middle of its own: the tick and the close find "einstellungen.json.neu"
// held and must not count that as saved. Thread: the test's main thread,
// plus a thread that plays the other copy's handle where stated.
#include <windows.h>

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <thread>

#include "win/file_bytes.h"
#include "main/settings_json.h"
#include "main/win/settings_file.h"
#include "window_fixture.h"

namespace tallowmere::test {
namespace {

using namespace std::chrono_literals;

using test::read_bytes;

class SettingsSaveTest : public WindowTest {
protected:
    void SetUp() override {
        WindowTest::SetUp();
        const std::optional<std::wstring> path = settings_path();
        ASSERT_TRUE(path);
        file_ = *path;
        std::error_code ec;
        std::filesystem::create_directories(std::filesystem::path(file_).parent_path(), ec);
        DeleteFileW(file_.c_str());
        DeleteFileW((file_ + L".neu").c_str());
    }

    // The other copy, between creating its .neu and closing it: unshared.
    HANDLE hold_temporary_file() {
        return CreateFileW((file_ + L".neu").c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL,
                           nullptr);
    }

    std::wstring file_;
};

TEST_F(SettingsSaveTest, SaveSkippedAsBusyIsRetriedAtTheNextTick) {
    SendMessageW(hwnd, WM_MOVE, 0, MAKELPARAM(140, 90));
    ASSERT_TRUE(w->dirty_since);
    const Clock::time_point t0 = *w->dirty_since;
    HANDLE other = hold_temporary_file();
    ASSERT_NE(other, INVALID_HANDLE_VALUE);

    on_tick(*w, t0 + 2s + 1ms);
    EXPECT_TRUE(w->dirty_since) << "a skipped save counts as no save";
    EXPECT_FALSE(read_bytes(file_));
    on_tick(*w, t0 + 2s + 251ms);  // still held: skipped again
    EXPECT_TRUE(w->dirty_since);

    CloseHandle(other);
    on_tick(*w, t0 + 2s + 501ms);
    EXPECT_FALSE(w->dirty_since);
    EXPECT_EQ(read_bytes(file_), render_settings(w->settings));
}

// No tick follows the close: its save waits for the other copy to finish.
TEST_F(SettingsSaveTest, CloseWaitsForTheOtherCopysSave) {
    key(VK_DOWN);  // something unsaved
    HANDLE other = hold_temporary_file();
    ASSERT_NE(other, INVALID_HANDLE_VALUE);
    std::thread other_copy([other] {
        Sleep(100);
        CloseHandle(other);
    });
    SendMessageW(hwnd, WM_CLOSE, 0, 0);
    other_copy.join();
    EXPECT_EQ(read_bytes(file_), render_settings(w->settings));
}

}  // namespace
}  // namespace tallowmere::test
