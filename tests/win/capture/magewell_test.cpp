// The Magewell binding against the fake LibMWCapture.dll (tests/fakes/magewell).
//
// The process-wide binding is made once, so most cases go through
// load_magewell_binding / read_magewell_status with their own candidate
// list. The once-per-process behaviour of magewell_status itself (which
// candidate wins, that a refused initialisation holds for the whole run) is
// checked in child processes: a copy of this executable, started with
// TM_MAGEWELL_CHILD naming a scenario, runs only MagewellChild.Scenario.
// A child's exit code 0 alone would also be the answer of a filter that
// matched nothing (gtest 1.12 has no --gtest_fail_if_no_test_run), so the
// scenario leaves a mark that the parent requires as well.
#include <gtest/gtest.h>

#include <windows.h>

#include <string>

#include "capture/win/magewell_binding.h"
#include "win/capture/win_test_support.h"

namespace tallowmere {
namespace {

using test::EnvScope;
using test::folder_of;
using test::get_env;
using test::lowered;
using test::module_path;
using test::own_exe;
using test::TempDir;

void write_text(const std::wstring& path, const std::string& text) { ASSERT_TRUE(test::write_text(path, text)); }

const std::wstring& fake_library() {
    static const std::wstring p = folder_of(own_exe()) + L"LibMWCapture.dll";
    return p;
}

constexpr const char* mf_link =
    "\\\\?\\usb#vid_2935&pid_0007&mi_00#7&1f2a3b4c&0&0000#{e5323777-f976-4f5b-9b55-b94699c46e44}\\global";
constexpr const char* card_path =
    "\\\\?\\USB#VID_2935&PID_0007&MI_00#7&1F2A3B4C&0&0000#{65E8773D-8F56-11D0-A3B9-00A0C9223196}";
constexpr const char* other_path = "\\\\?\\PCI#VEN_1CD7&DEV_0012#4&1B2A&0&0008#{65E8773D}";

std::string channel(const std::string& path, const std::string& rest) {
    return "channel path=" + path + " " + rest + "\n";
}

// A configuration file named by TM_FAKE_MAGEWELL for one test.
class FakeMagewell : public ::testing::Test {
protected:
    void SetUp() override {
        config_ = dir_.path() + L"mw.txt";
        env_.set(L"TM_FAKE_MAGEWELL", config_);
    }
    void configure(const std::string& text) { write_text(config_, text); }

    // The fake beside this executable, loaded through the candidate list.
    std::optional<MagewellBinding> bind() { return load_magewell_binding({fake_library()}); }

    static int open_handles(const MagewellBinding& b) {
        using Fn = int(WINAPI*)();
        const FARPROC p = GetProcAddress(b.module, "FakeMagewellOpenHandles");
        return p ? reinterpret_cast<Fn>(reinterpret_cast<void (*)()>(p))() : -1;
    }

    TempDir dir_;
    EnvScope env_;
    std::wstring config_;
};

TEST_F(FakeMagewell, CandidatesInOrder) {
    const std::wstring exe_dir = folder_of(own_exe());
    const std::wstring tail = L"Magewell\\Magewell Capture Express\\LibMWCapture.dll";
    struct Case {
        const char* what;
        std::optional<std::wstring> program_files, w6432;
        std::vector<std::wstring> expected;
    };
    const Case cases[] = {
        {"both set",
         L"C:\\Program Files",
         L"D:\\Other\\",
         {exe_dir + L"LibMWCapture.dll", L"C:\\Program Files\\" + tail, L"D:\\Other\\" + tail}},
        {"only ProgramFiles", L"C:\\PF", std::nullopt, {exe_dir + L"LibMWCapture.dll", L"C:\\PF\\" + tail}},
        {"only ProgramW6432", std::nullopt, L"E:\\W", {exe_dir + L"LibMWCapture.dll", L"E:\\W\\" + tail}},
        {"neither", std::nullopt, std::nullopt, {exe_dir + L"LibMWCapture.dll"}},
        {"empty values are skipped", L"", L"", {exe_dir + L"LibMWCapture.dll"}},
    };
    for (const Case& c : cases) {
        EnvScope env;
        env.set(L"ProgramFiles", c.program_files);
        env.set(L"ProgramW6432", c.w6432);
        EXPECT_EQ(magewell_candidates(), c.expected) << c.what;
    }
}

TEST_F(FakeMagewell, LoadsTheFirstCandidateThatLoads) {
    const std::wstring pf = dir_.make(L"pf\\Magewell\\Magewell Capture Express");
    ASSERT_TRUE(CopyFileW(fake_library().c_str(), (pf + L"LibMWCapture.dll").c_str(), FALSE));
    const std::wstring missing = dir_.path() + L"nowhere\\LibMWCapture.dll";
    const std::wstring a_folder = dir_.make(L"folder\\LibMWCapture.dll");
    const std::wstring not_a_dll = dir_.path() + L"text.dll";
    write_text(not_a_dll, "not a library");

    // Beside the program.
    auto b = load_magewell_binding({fake_library(), pf + L"LibMWCapture.dll"});
    ASSERT_TRUE(b);
    EXPECT_EQ(lowered(module_path(b->module)), lowered(fake_library()));
    // Missing files, a folder and a file that does not load are passed over.
    b = load_magewell_binding({missing, a_folder.substr(0, a_folder.size() - 1), not_a_dll, pf + L"LibMWCapture.dll"});
    ASSERT_TRUE(b);
    EXPECT_EQ(lowered(module_path(b->module)), lowered(pf + L"LibMWCapture.dll"));
    // The program never unloads the library; the test does, so that its
    // folder can be removed.
    FreeLibrary(b->module);
    // Nothing there.
    EXPECT_FALSE(load_magewell_binding({missing}));
    EXPECT_FALSE(load_magewell_binding({}));
}

TEST_F(FakeMagewell, AbsentWhenEntryPointsAreMissingOrInitIsRefused) {
    // A library without the entry points ends the search: the next
    // candidate is not tried.
    wchar_t system[MAX_PATH];
    GetSystemDirectoryW(system, MAX_PATH);
    const std::wstring kernel32 = std::wstring(system) + L"\\kernel32.dll";
    EXPECT_FALSE(load_magewell_binding({kernel32, fake_library()}));

    configure("refuse_init\n");
    EXPECT_FALSE(bind());
    configure("");
    EXPECT_TRUE(bind());
}

TEST_F(FakeMagewell, StatusOfTheMatchingChannel) {
    configure(channel(other_path, "state=3 width=3840 height=2160 duration=166667") +
              channel(card_path, "state=3 width=1920 height=1080 interlaced=0 duration=166833"));
    const auto b = bind();
    ASSERT_TRUE(b);
    const std::optional<MagewellStatus> st = read_magewell_status(*b, mf_link);
    ASSERT_TRUE(st);
    EXPECT_EQ(raw_signal_state(st), SignalState::Locked);
    const std::optional<Signal> sig = signal_from_status(*st);
    ASSERT_TRUE(sig);
    EXPECT_EQ(sig->width, 1920u);
    EXPECT_EQ(sig->height, 1080u);
    EXPECT_DOUBLE_EQ(sig->fps, 10000000.0 / 166833);
    EXPECT_FALSE(sig->interlaced);
    EXPECT_EQ(open_handles(*b), 0);

    // The file is read again before every scan: a new signal shows at once.
    configure(channel(card_path, "state=1 width=4096 height=2160 duration=83333"));
    const auto unsupported = read_magewell_status(*b, mf_link);
    ASSERT_TRUE(unsupported);
    EXPECT_EQ(raw_signal_state(unsupported), SignalState::Unsupported);
    EXPECT_EQ(signal_from_status(*unsupported), std::nullopt);
}

TEST_F(FakeMagewell, StatusFailures) {
    struct Case {
        const char* what;
        std::string config;
        bool present;
    };
    const std::string ok = "state=3 width=1280 height=720 duration=200000";
    const Case cases[] = {
        {"no channels", "", false},
        {"no matching channel", channel(other_path, ok), false},
        {"a failing path read skips that channel", channel(card_path, ok + " fail=path") + channel(card_path, ok), true},
        {"open fails", channel(card_path, ok + " fail=open"), false},
        {"status call fails", channel(card_path, ok + " fail=status"), false},
        {"the first match ends the search", channel(card_path, ok + " fail=status") + channel(card_path, ok), false},
        {"the prefix and GUID tail do not matter", channel("usb#vid_2935&pid_0007&mi_00#7&1f2a3b4c&0&0000", ok), true},
        {"a path that only starts like the link", channel("\\\\?\\usb#vid_2935&pid_0007&mi_00#7", ok), false},
    };
    const auto b = bind();
    ASSERT_TRUE(b);
    for (const Case& c : cases) {
        configure(c.config);
        const auto st = read_magewell_status(*b, mf_link);
        EXPECT_EQ(st.has_value(), c.present) << c.what;
        EXPECT_EQ(raw_signal_state(st), c.present ? std::optional(SignalState::Locked) : std::nullopt) << c.what;
        EXPECT_EQ(open_handles(*b), 0) << c.what << ": every open channel closed";
    }
}

TEST_F(FakeMagewell, PathFillingTheWholeBuffer) {
    // 600 units: the library fills all 512 without a terminating zero.
    const std::string long_path = "\\\\?\\usb#vid_2935&" + std::string(600 - 16, 'A');
    configure(channel(long_path, "state=3 width=1920 height=1080 duration=166667"));
    const auto b = bind();
    ASSERT_TRUE(b);
    EXPECT_TRUE(read_magewell_status(*b, long_path.substr(0, 512)));
    EXPECT_FALSE(read_magewell_status(*b, long_path));
    EXPECT_EQ(open_handles(*b), 0);
}

TEST_F(FakeMagewell, NotAMagewellLink) {
    configure(channel("\\\\?\\usb#vid_0fd9&pid_006a", "state=3 width=1920 height=1080 duration=166667"));
    EXPECT_EQ(magewell_status("\\\\?\\usb#vid_0fd9&pid_006a"), std::nullopt);
}

// ---- the process-wide binding, in child processes ----

constexpr const wchar_t* child_filter = L"MagewellChild.Scenario";

// Runs a copy of this executable (or this one) with the scenario: passed
// when its gtest result is 0 and the scenario has left its mark (the file
// named by TM_MAGEWELL_CHILD_RAN), that is, it ran and did not skip.
::testing::AssertionResult run_child(const std::wstring& exe, const std::wstring& scenario,
                                     const wchar_t* filter = child_filter) {
    TempDir mark_dir;
    const std::wstring mark = mark_dir.path() + L"ran";
    EnvScope env;
    env.set(L"TM_MAGEWELL_CHILD", scenario);
    env.set(L"TM_MAGEWELL_CHILD_RAN", mark);
    std::wstring cmd = L"\"" + exe + L"\" --gtest_filter=" + filter;
    STARTUPINFOW si{};
    si.cb = sizeof si;
    PROCESS_INFORMATION pi{};
    if (!CreateProcessW(exe.c_str(), cmd.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si, &pi))
        return ::testing::AssertionFailure() << "CreateProcessW failed: " << GetLastError();
    DWORD code = 0xFFFFFFFE;
    if (WaitForSingleObject(pi.hProcess, 60000) == WAIT_OBJECT_0)
        GetExitCodeProcess(pi.hProcess, &code);
    else
        TerminateProcess(pi.hProcess, 0xFFFFFFFE);
    CloseHandle(pi.hThread);
    CloseHandle(pi.hProcess);
    if (code != 0) return ::testing::AssertionFailure() << "the child's gtest result is " << code;
    if (GetFileAttributesW(mark.c_str()) == INVALID_FILE_ATTRIBUTES)
        return ::testing::AssertionFailure() << "the child ran no scenario: its filter matched no test, or the "
                                                "scenario skipped";
    return ::testing::AssertionSuccess();
}

class MagewellOnce : public FakeMagewell {
protected:
    void SetUp() override {
        FakeMagewell::SetUp();
        configure(channel(card_path, "state=3 width=1920 height=1080 duration=166667"));
        pf_ = dir_.make(L"pf");
        empty_ = dir_.make(L"empty");
        const std::wstring install = dir_.make(L"pf\\Magewell\\Magewell Capture Express");
        pf_library_ = install + L"LibMWCapture.dll";
        CopyFileW(fake_library().c_str(), pf_library_.c_str(), FALSE);
        // A copy of this executable in a folder without the library. It
        // imports mf.dll, and the rig's WINEDLLOVERRIDES (mf=n) allows only
        // a native one: the test card's mf.dll (no configuration: no
        // devices) goes along. The override itself cannot be changed for a
        // child: Wine reads it from the Unix environment.
        const std::wstring lonely_bin = dir_.make(L"bin");
        lonely_exe_ = lonely_bin + L"win_capture_tests.exe";
        CopyFileW(own_exe().c_str(), lonely_exe_.c_str(), FALSE);
        CopyFileW((folder_of(own_exe()) + L"mf.dll").c_str(), (lonely_bin + L"mf.dll").c_str(), FALSE);
    }
    std::wstring pf_, empty_, pf_library_, lonely_exe_;
};

TEST_F(MagewellOnce, BesideTheProgramComesFirst) {
    env_.set(L"ProgramFiles", pf_);
    env_.set(L"TM_MAGEWELL_EXPECT", fake_library());
    EXPECT_TRUE(run_child(own_exe(), L"found"));
}

TEST_F(MagewellOnce, FallsBackToProgramFiles) {
    env_.set(L"ProgramFiles", pf_);
    env_.set(L"ProgramW6432", std::nullopt);
    env_.set(L"TM_MAGEWELL_EXPECT", pf_library_);
    EXPECT_TRUE(run_child(lonely_exe_, L"found"));
}

TEST_F(MagewellOnce, FallsBackToProgramW6432) {
    env_.set(L"ProgramFiles", empty_);
    env_.set(L"ProgramW6432", pf_);
    env_.set(L"TM_MAGEWELL_EXPECT", pf_library_);
    EXPECT_TRUE(run_child(lonely_exe_, L"found"));
}

TEST_F(MagewellOnce, AbsentWhenNotInstalled) {
    env_.set(L"ProgramFiles", empty_);
    env_.set(L"ProgramW6432", empty_);
    EXPECT_TRUE(run_child(lonely_exe_, L"absent"));
}

TEST_F(MagewellOnce, RefusedInitHoldsForTheWholeRun) {
    configure("refuse_init\n" + channel(card_path, "state=3 width=1920 height=1080 duration=166667"));
    EXPECT_TRUE(run_child(own_exe(), L"refused"));
}

// The guard itself: a child whose filter matches nothing exits with 0.
TEST_F(MagewellOnce, ChildThatRanNoScenarioFails) {
    env_.set(L"ProgramFiles", pf_);
    env_.set(L"TM_MAGEWELL_EXPECT", fake_library());
    EXPECT_FALSE(run_child(own_exe(), L"found", L"MagewellChild.NoSuchTest"));
}

TEST(MagewellChild, Scenario) {
    const std::optional<std::wstring> scenario = get_env(L"TM_MAGEWELL_CHILD");
    if (!scenario) GTEST_SKIP() << "runs only as a child of the MagewellOnce tests";
    const std::optional<std::wstring> mark = get_env(L"TM_MAGEWELL_CHILD_RAN");
    ASSERT_TRUE(mark);
    write_text(*mark, "ran\n");
    const std::optional<std::wstring> config = get_env(L"TM_FAKE_MAGEWELL");
    ASSERT_TRUE(config);

    // Not a Magewell link: absent without loading anything.
    EXPECT_EQ(magewell_status("\\\\?\\usb#vid_0fd9&pid_006a"), std::nullopt);
    EXPECT_EQ(GetModuleHandleW(L"LibMWCapture.dll"), nullptr);

    const std::optional<MagewellStatus> st = magewell_status(mf_link);
    if (*scenario == L"found") {
        ASSERT_TRUE(st);
        EXPECT_EQ(signal_from_status(*st), (Signal{1920, 1080, 10000000.0 / 166667, false}));
        const HMODULE m = GetModuleHandleW(L"LibMWCapture.dll");
        ASSERT_NE(m, nullptr);
        EXPECT_EQ(lowered(module_path(m)), lowered(get_env(L"TM_MAGEWELL_EXPECT").value_or(L"?")));
    } else if (*scenario == L"absent") {
        EXPECT_EQ(st, std::nullopt);
        EXPECT_EQ(raw_signal_state(st), std::nullopt);
        EXPECT_EQ(GetModuleHandleW(L"LibMWCapture.dll"), nullptr);
    } else if (*scenario == L"refused") {
        EXPECT_EQ(st, std::nullopt);
        EXPECT_EQ(raw_signal_state(st), std::nullopt);
        // The library would now initialise, but the outcome is remembered.
        write_text(*config, channel(card_path, "state=3 width=1920 height=1080 duration=166667"));
        EXPECT_EQ(magewell_status(mf_link), std::nullopt);
        EXPECT_EQ(raw_signal_state(magewell_status(mf_link)), std::nullopt);
    } else {
        FAIL() << "unknown scenario";
    }
}

}  // namespace
}  // namespace tallowmere
