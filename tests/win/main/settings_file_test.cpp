// The settings file on a real (Wine) file system: LOCALAPPDATA points at a
// temporary folder of the test's own, set inside the test process.
#include "win/file_bytes.h"
#include "main/win/settings_file.h"

#include <windows.h>

#include <gtest/gtest.h>

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "main/settings_json.h"

namespace tallowmere {
namespace {

using test::read_bytes;

void write_bytes(const std::wstring& path, std::string_view text) {
    HANDLE h = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(h, INVALID_HANDLE_VALUE);
    DWORD written = 0;
    ASSERT_TRUE(WriteFile(h, text.data(), static_cast<DWORD>(text.size()), &written, nullptr));
    CloseHandle(h);
}

bool exists(const std::wstring& path) { return GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES; }

// The file holds exactly `expected`; on a mismatch only the sizes and the
// first difference are printed (some of these texts are megabytes long).
::testing::AssertionResult holds(const std::wstring& path, const std::string& expected) {
    const std::optional<std::string> got = read_bytes(path);
    if (!got) return ::testing::AssertionFailure() << "no file";
    if (*got == expected) return ::testing::AssertionSuccess();
    std::size_t i = 0;
    while (i < got->size() && i < expected.size() && (*got)[i] == expected[i]) ++i;
    return ::testing::AssertionFailure() << got->size() << " bytes instead of " << expected.size()
                                         << ", first difference at " << i;
}

bool is_directory(const std::wstring& path) {
    const DWORD a = GetFileAttributesW(path.c_str());
    return a != INVALID_FILE_ATTRIBUTES && (a & FILE_ATTRIBUTE_DIRECTORY);
}

std::optional<std::wstring> get_env(const wchar_t* name) {
    const DWORD n = GetEnvironmentVariableW(name, nullptr, 0);
    if (n == 0) return std::nullopt;
    std::wstring v(n, L'\0');
    v.resize(GetEnvironmentVariableW(name, v.data(), n));
    return v;
}

Settings sample() {
    Settings s;
    s.device = R"(\\?\USB#VID_1234&PID_5678#7&1f2e3d4c&0&0000#{e5323777-f976-4f5b-9b55-b94699c46e44}\global)";
    DeviceSettings p;
    p.name = "Konsole \xC3\xA4";
    p.mode = ModeChoice{1920, 1080, 60000.0 / 1001.0, "NV12"};
    p.range = RangeChoice::Limited;
    store_profile(s, *s.device, p);
    s.audio_source = {AudioSourceChoice::Kind::Id, "{0.0.1.00000000}.{1234}"};
    s.volume = 0.35f;
    s.muted = true;
    s.window = WindowRect{-8, 20, 1296, 759};
    s.hint_shown = 12;
    return s;
}

// A text of some kilobytes, with profile names `name_length` long.
Settings many_profiles(std::size_t name_length, std::uint32_t hint) {
    Settings s;
    for (int i = 0; i < 40; ++i) {
        DeviceSettings p;
        p.name = std::string(name_length, static_cast<char>('a' + i % 26));
        p.mode = ModeChoice{1920, 1080, 60.0, "NV12"};
        store_profile(s, "\\\\?\\usb#vid_2935&pid_000" + std::to_string(i) + "#{e5323777}", p);
    }
    s.hint_shown = hint;
    return s;
}

class SettingsFileTest : public ::testing::Test {
protected:
    void SetUp() override {
        saved_env_ = get_env(L"LOCALAPPDATA");
        wchar_t tmp[MAX_PATH + 1] = {};
        ASSERT_GT(GetTempPathW(MAX_PATH + 1, tmp), 0u);
        static int counter = 0;
        root_ = std::wstring(tmp) + L"tm-settings-" + std::to_wstring(GetCurrentProcessId()) + L"-" +
                std::to_wstring(++counter);
        ASSERT_TRUE(CreateDirectoryW(root_.c_str(), nullptr));
        // Two levels that do not exist yet: the save must create both.
        local_ = root_ + L"\\Users\\Local";
        ASSERT_TRUE(SetEnvironmentVariableW(L"LOCALAPPDATA", local_.c_str()));
    }

    void TearDown() override {
        SetEnvironmentVariableW(L"LOCALAPPDATA", saved_env_ ? saved_env_->c_str() : nullptr);
        std::error_code ec;
        std::filesystem::remove_all(root_, ec);
    }

    std::wstring folder() const { return local_ + L"\\Tallowmere"; }
    std::wstring file() const { return folder() + L"\\einstellungen.json"; }
    std::wstring temp() const { return file() + L".neu"; }
    std::wstring kept() const { return file() + L".defekt"; }
    void make_folder() {
        CreateDirectoryW((root_ + L"\\Users").c_str(), nullptr);
        CreateDirectoryW(local_.c_str(), nullptr);
        ASSERT_TRUE(CreateDirectoryW(folder().c_str(), nullptr) || GetLastError() == ERROR_ALREADY_EXISTS);
    }

    std::optional<std::wstring> saved_env_;
    std::wstring root_;
    std::wstring local_;
};

TEST_F(SettingsFileTest, PathUnderLocalAppData) {
    EXPECT_EQ(settings_path(), local_ + L"\\Tallowmere\\einstellungen.json");
    SetEnvironmentVariableW(L"LOCALAPPDATA", L"C:\\Daten\\");
    EXPECT_EQ(settings_path(), L"C:\\Daten\\Tallowmere\\einstellungen.json");
    // Longer than MAX_PATH works as well (the value is read in one piece).
    const std::wstring long_value = L"C:\\" + std::wstring(400, L'x');
    SetEnvironmentVariableW(L"LOCALAPPDATA", long_value.c_str());
    EXPECT_EQ(settings_path(), long_value + L"\\Tallowmere\\einstellungen.json");
}

TEST_F(SettingsFileTest, WithoutLocalAppDataNothingIsReadOrWritten) {
    // A valid file where a path relative to the current directory would land.
    ASSERT_TRUE(CreateDirectoryW((root_ + L"\\Tallowmere").c_str(), nullptr));
    write_bytes(root_ + L"\\Tallowmere\\einstellungen.json", R"({"hint_shown": 9})");
    wchar_t cwd[MAX_PATH + 1] = {};
    GetCurrentDirectoryW(MAX_PATH + 1, cwd);
    ASSERT_TRUE(SetCurrentDirectoryW(root_.c_str()));

    for (const wchar_t* value : {static_cast<const wchar_t*>(nullptr), L""}) {
        ASSERT_TRUE(SetEnvironmentVariableW(L"LOCALAPPDATA", value));
        EXPECT_FALSE(settings_path()) << (value ? "empty" : "unset");
        EXPECT_EQ(load_settings(), Settings{});
        save_settings(sample());
        EXPECT_EQ(read_bytes(root_ + L"\\Tallowmere\\einstellungen.json"), R"({"hint_shown": 9})");
        EXPECT_FALSE(exists(root_ + L"\\Tallowmere\\einstellungen.json.neu"));
        EXPECT_FALSE(exists(root_ + L"\\einstellungen.json"));
        EXPECT_FALSE(exists(root_ + L"\\Users"));
    }
    SetCurrentDirectoryW(cwd);
}

TEST_F(SettingsFileTest, SaveCreatesTheFoldersAndLoadReadsItBack) {
    ASSERT_FALSE(exists(local_));
    const Settings s = sample();
    save_settings(s);
    EXPECT_EQ(read_bytes(file()), render_settings(s));
    EXPECT_FALSE(exists(temp()));
    EXPECT_EQ(load_settings(), s);
}

TEST_F(SettingsFileTest, SaveReplacesTheExistingFile) {
    make_folder();
    write_bytes(file(), R"({"hint_shown": 1, "later": "from another version"})");
    Settings s = load_settings();
    EXPECT_EQ(s.hint_shown, 1u);
    s.hint_shown = 2;
    save_settings(s);
    EXPECT_EQ(read_bytes(file()), render_settings(s));
    // Again over the file just written, and with a stale temporary file left
    // behind by an earlier failed save.
    write_bytes(temp(), "stale");
    s.volume = 0.5f;
    save_settings(s);
    EXPECT_EQ(load_settings(), s);
    EXPECT_FALSE(exists(temp()));
}

TEST_F(SettingsFileTest, UnreadableOrInvalidFilesGiveTheDefaults) {
    make_folder();
    struct Case {
        const char* why;
        std::string bytes;
    };
    const Case cases[] = {
        {"empty file", ""},
        {"byte-order mark", "\xEF\xBB\xBF{\"hint_shown\": 4}"},
        {"not UTF-8", "{\"device\": \"\xE4\"}"},
        {"cut off", "{\"hint_shown\": 4"},
        {"capital choice", R"({"hint_shown": 4, "devices": {"k": {"range": "Limited"}}})"},
        {"UTF-16", std::string("{\0}\0", 4)},
    };
    for (const Case& c : cases) {
        write_bytes(file(), c.bytes);
        EXPECT_EQ(load_settings(), Settings{}) << c.why;
    }
    write_bytes(file(), R"({"hint_shown": 4})");
    EXPECT_EQ(load_settings().hint_shown, 4u);

    ASSERT_TRUE(DeleteFileW(file().c_str()));
    EXPECT_EQ(load_settings(), Settings{}) << "missing file";
    ASSERT_TRUE(CreateDirectoryW(file().c_str(), nullptr));
    EXPECT_EQ(load_settings(), Settings{}) << "a folder in place of the file";
}

// A file that gives the defaults is still the user's: before a save replaces
// it, it is kept as "einstellungen.json.defekt", the latest one replacing an
// older one. Each case follows a good save, like a hand edit while the
// program runs.
TEST_F(SettingsFileTest, BadFileIsKeptBesideItBeforeASaveReplacesIt) {
    make_folder();
    struct Case {
        const char* why;
        std::string bytes;
    };
    const Case cases[] = {
        {"typo", "{\n  \"hint_shown\": 4,\n}"},
        {"empty file", ""},
        {"byte-order mark", "\xEF\xBB\xBF{\"hint_shown\": 4}"},
        {"not UTF-8", "{\"device\": \"\xE4\"}"},
        {"larger than the program reads", "{\"hint_shown\": 4}" + std::string((16 << 20) + 1, ' ')},
        {"capital choice", R"({"hint_shown": 4, "devices": {"k": {"range": "Limited"}}})"},
    };
    const Settings s = sample();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        write_bytes(file(), c.bytes);
        ASSERT_EQ(load_settings(), Settings{});
        EXPECT_EQ(save_settings(s), SaveResult::Saved);
        EXPECT_TRUE(holds(file(), render_settings(s)));
        EXPECT_TRUE(holds(kept(), c.bytes));
        EXPECT_FALSE(exists(temp()));
    }

    // A file that reads back, or none at all, has nothing to keep: the bad
    // file kept last stays as it is.
    const std::string last_bad = cases[std::size(cases) - 1].bytes;
    write_bytes(file(), R"({"hint_shown": 9})");
    EXPECT_EQ(save_settings(s), SaveResult::Saved);
    ASSERT_TRUE(DeleteFileW(file().c_str()));
    EXPECT_EQ(save_settings(s), SaveResult::Saved);
    EXPECT_TRUE(holds(file(), render_settings(s)));
    EXPECT_TRUE(holds(kept(), last_bad));

    ASSERT_TRUE(DeleteFileW(kept().c_str()));
    ASSERT_TRUE(DeleteFileW(file().c_str()));
    EXPECT_EQ(save_settings(s), SaveResult::Saved);
    EXPECT_FALSE(exists(kept())) << "a missing file is not a bad one";
}

// When the bad file cannot be moved aside (here a folder holds the name it
// would take), it is not replaced either: the new text waits in .neu.
TEST_F(SettingsFileTest, BadFileThatCannotBeKeptIsNotReplaced) {
    make_folder();
    const std::string bad = R"({"hint_shown": 4, "volume": 0,5})";
    write_bytes(file(), bad);
    ASSERT_TRUE(CreateDirectoryW(kept().c_str(), nullptr));
    const Settings s = sample();
    EXPECT_EQ(save_settings(s), SaveResult::Failed);
    EXPECT_TRUE(holds(file(), bad));
    EXPECT_TRUE(holds(temp(), render_settings(s)));
    EXPECT_TRUE(is_directory(kept()));
}

// .neu held by someone else: another copy of the program in the middle of
// its save (which opens it unshared), or any other writer (fully shared).
// The save is skipped without touching either file, and says so.
TEST_F(SettingsFileTest, HeldTemporaryFileSkipsTheSave) {
    make_folder();
    const std::string old_text = R"({"hint_shown": 3})";
    const std::string half = "{\n  \"device\": null,\n  \"dev";
    for (const DWORD share : {DWORD{0}, DWORD{FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE}}) {
        SCOPED_TRACE(share);
        write_bytes(file(), old_text);
        HANDLE other = CreateFileW(temp().c_str(), GENERIC_WRITE, share, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL,
                                   nullptr);
        ASSERT_NE(other, INVALID_HANDLE_VALUE);
        DWORD written = 0;
        ASSERT_TRUE(WriteFile(other, half.data(), static_cast<DWORD>(half.size()), &written, nullptr));
        EXPECT_EQ(save_settings(sample()), SaveResult::Busy);
        CloseHandle(other);
        EXPECT_TRUE(holds(file(), old_text));
        EXPECT_TRUE(holds(temp(), half)) << "the other writer's file was touched";

        EXPECT_EQ(save_settings(sample()), SaveResult::Saved) << "free again";
        EXPECT_TRUE(holds(file(), render_settings(sample())));
    }
}

// Two copies of the program saving at the same moment, over and over: the
// file is always one writer's whole text, never a mixture, and never one
// cut short. The texts differ in length, so that a shorter one written over
// a longer one shows.
TEST_F(SettingsFileTest, TwoWritersAtOnceNeverMixTheirTexts) {
    make_folder();
    const Settings mine = many_profiles(4, 1);
    const Settings theirs = many_profiles(120, 2);
    const std::string texts[] = {render_settings(mine), render_settings(theirs)};
    const auto whole = [&](const std::optional<std::string>& t) { return t && (*t == texts[0] || *t == texts[1]); };

    HANDLE go = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    ASSERT_NE(go, nullptr);
    std::atomic<int> busy{0}, saved{0};
    int mixed = 0;
    for (int round = 0; round < 60 && mixed == 0; ++round) {
        ResetEvent(go);
        const auto writer = [&](const Settings& s) {
            WaitForSingleObject(go, INFINITE);
            for (int i = 0; i < 5; ++i) {
                const SaveResult r = save_settings(s);
                if (r == SaveResult::Busy) ++busy;
                if (r == SaveResult::Saved) ++saved;
            }
        };
        std::thread a(writer, std::cref(mine)), b(writer, std::cref(theirs));
        SetEvent(go);
        a.join();
        b.join();
        // A .neu left behind by a refused rename is whole as well.
        for (const std::wstring& path : {file(), temp()}) {
            const std::optional<std::string> text = read_bytes(path);
            if (!text || whole(text)) continue;
            ++mixed;
            ADD_FAILURE() << "round " << round << ": " << (path == file() ? "the file" : ".neu") << " has "
                          << text->size() << " bytes and neither text (" << texts[0].size() << ", " << texts[1].size()
                          << " bytes)";
        }
        EXPECT_FALSE(exists(kept())) << "round " << round << ": a save found a broken file";
    }
    CloseHandle(go);
    EXPECT_GT(saved.load(), 0);
    EXPECT_TRUE(whole(read_bytes(file())));
    std::printf("[          ] %d saves went through, %d were skipped as busy\n", saved.load(), busy.load());
}

TEST_F(SettingsFileTest, FailedWriteLeavesTheOldFile) {
    make_folder();
    const std::string old_text = R"({"hint_shown": 3})";
    write_bytes(file(), old_text);
    // A folder named like the temporary file: creating it fails.
    ASSERT_TRUE(CreateDirectoryW(temp().c_str(), nullptr));
    save_settings(sample());
    EXPECT_EQ(read_bytes(file()), old_text);
    EXPECT_EQ(load_settings().hint_shown, 3u);
    EXPECT_TRUE(is_directory(temp()));
}

TEST_F(SettingsFileTest, RefusedRenameKeepsTheNewTextInTheTemporaryFile) {
    make_folder();
    // A folder in place of the settings file: both renames are refused.
    ASSERT_TRUE(CreateDirectoryW(file().c_str(), nullptr));
    const Settings s = sample();
    save_settings(s);
    EXPECT_TRUE(is_directory(file()));
    EXPECT_EQ(read_bytes(temp()), render_settings(s));
}

// Whether this system renames by handle with POSIX semantics (Windows 10
// 1607+). Wine 8 does not (ERROR_INVALID_PARAMETER).
bool posix_rename_supported(const std::wstring& dir) {
    const std::wstring a = dir + L"\\probe-a", b = dir + L"\\probe-b";
    write_bytes(a, "a");
    HANDLE h = CreateFileW(a.c_str(), DELETE | SYNCHRONIZE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                           nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE) return false;
    const std::size_t bytes = b.size() * sizeof(wchar_t);
    std::vector<std::uint64_t> storage((offsetof(FILE_RENAME_INFO, FileName) + bytes + 16) / 8, 0);
    auto* info = reinterpret_cast<FILE_RENAME_INFO*>(storage.data());
    info->Flags = 0x3;  // replace if exists | POSIX semantics
    info->FileNameLength = static_cast<DWORD>(bytes);
    std::copy(b.begin(), b.end(), info->FileName);
    const BOOL ok = SetFileInformationByHandle(h, static_cast<FILE_INFO_BY_HANDLE_CLASS>(22), info,
                                               static_cast<DWORD>(storage.size() * 8));
    CloseHandle(h);
    DeleteFileW(a.c_str());
    DeleteFileW(b.c_str());
    return ok != FALSE;
}

TEST_F(SettingsFileTest, TargetHeldOpenByAnotherProgram) {
    make_folder();
    const std::string old_text = R"({"hint_shown": 3})";
    write_bytes(file(), old_text);
    const bool posix = posix_rename_supported(folder());

    // Open as an editor or scanner would, allowing deletion: MoveFileExW then
    // fails with ERROR_ACCESS_DENIED (on Windows and under Wine alike).
    HANDLE holder = CreateFileW(file().c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(holder, INVALID_HANDLE_VALUE);
    const Settings s = sample();
    save_settings(s);
    CloseHandle(holder);

    if (posix) {
        EXPECT_EQ(read_bytes(file()), render_settings(s));
        EXPECT_FALSE(exists(temp()));
    } else {
        // Without the by-handle rename the save stops: old file whole, new
        // text complete beside it.
        EXPECT_EQ(read_bytes(file()), old_text);
        EXPECT_EQ(read_bytes(temp()), render_settings(s));
    }
    // Once the file is free again the next save goes through.
    save_settings(s);
    EXPECT_EQ(read_bytes(file()), render_settings(s));
}

}  // namespace
}  // namespace tallowmere
