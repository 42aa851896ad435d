// The screenshot worker under Wine: real WIC, the real clipboard, real
// folders; the folder is the test's own (Pictures is linked to the Unix
// home in a Wine prefix).
#include "shot/win/screenshot_worker.h"

#include <gtest/gtest.h>

#include <knownfolders.h>
#include <shlobj.h>

#include <algorithm>
#include <barrier>
#include <regex>
#include <set>
#include <thread>

#include "base/win/thread.h"
#include "base/win/utf.h"
#include "shot/file_names.h"
#include "shot/win/png_file.h"
#include "shot/win/screenshot_folder.h"
#include "shot_test_support.h"
#include "win/render/render_test_support.h"

namespace tallowmere {
namespace {

using namespace std::chrono_literals;
using Microsoft::WRL::ComPtr;

// Holds the calling thread in the multithreaded apartment for the scope's lifetime. COM is
// initialised per thread, so the fixture keeps one for the test thread and the racing threads
// below each make their own.
struct ComScope {
    ComScope() : hr(CoInitializeEx(nullptr, COINIT_MULTITHREADED)) {}
    ~ComScope() {
        // S_FALSE (already initialised on this thread) counts as success and has to be balanced
        // too; a failed CoInitializeEx must not be.
        if (SUCCEEDED(hr)) CoUninitialize();
    }
    HRESULT hr;
};

// The window is never shown. It goes into the jobs as the target of the outcome, and
// recording_proc stores each WM_APP_SCREENSHOT that arrives, so a test can count outcomes and read
// their wp.
class ScreenshotWorkerTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The list is one static for the whole process; entries left by an earlier test would be
        // counted in this one.
        test::recorded_messages().clear();
        window_ = test::make_test_window(200, 100, false);
        ASSERT_TRUE(window_);
    }
    void TearDown() override {
        DestroyWindow(window_);
        test::pump();
    }

    // The seed selects the picture: tests that need to tell pictures apart pass different seeds,
    // the others take the default 0.
    ScreenshotJob job(std::uint32_t w, std::uint32_t h, std::uint32_t seed = 0) const {
        return ScreenshotJob{test::synthetic_bgra(w, h, seed), w, h, window_};
    }

    // As a member it is constructed before SetUp and destroyed after TearDown, so COM stays
    // initialised on the test thread for the whole test body.
    ComScope com_;
    HWND window_ = nullptr;
};

// Odd sizes on purpose: 37 x 3 = 111 bytes a row, padded to 112 in the DIB.
TEST_F(ScreenshotWorkerTest, WritesThePngAndCopiesTheSamePictureUpright) {
    test::TempFolder temp;
    const std::wstring folder = temp.path() + L"\\Bilder\\Tallowmere";  // two missing levels
    const std::uint32_t w = 37, h = 23;
    ScreenshotJob j = job(w, h);
    // Computed before the call, so the comparison does not depend on what save_screenshot leaves
    // in j.
    const std::vector<std::uint8_t> want = test::bgr_of(j.pixels);

    const ScreenshotResult r = save_screenshot(j, folder);
    EXPECT_TRUE(r.written);
    EXPECT_TRUE(r.copied);
    ASSERT_TRUE(test::is_folder(folder)) << "made with its missing parents";
    const std::vector<std::wstring> files = test::files_in(folder);
    ASSERT_EQ(files.size(), 1u);
    EXPECT_EQ(folder + L"\\" + files[0], r.file);
    // The time in the name is that of the run, so only its shape can be checked. The folder is new
    // and no name in it is taken, hence no counter such as " (2)" before the extension.
    EXPECT_TRUE(std::regex_match(utf8_lossy(files[0]), std::regex(R"(Tallowmere \d{4}-\d{2}-\d{2} \d{2}-\d{2}-\d{2}\.png)")))
        << utf8_lossy(files[0]);

    const test::DecodedPng png = test::read_png(r.file);
    ASSERT_TRUE(png.ok);
    EXPECT_EQ(png.width, w);
    EXPECT_EQ(png.height, h);
    EXPECT_EQ(png.format, GUID_WICPixelFormat24bppBGR) << "8 bits a channel, no alpha";
    EXPECT_EQ(png.bgr, want) << "the PNG holds the picture exactly";

    const auto dib = test::clipboard_dib();
    ASSERT_TRUE(dib);
    EXPECT_EQ(test::upright_rows_of_dib(*dib, w, h), want) << "the clipboard holds the same picture, upright";
}

TEST_F(ScreenshotWorkerTest, NoFolderMeansNoFileAndAnUntouchedClipboard) {
    test::TempFolder temp;
    const std::wstring blocker = temp.path() + L"\\Bilder";
    test::make_file(blocker);  // a file where a parent folder should be
    struct Case {
        const char* what;
        std::optional<std::wstring> folder;
    };
    const Case cases[] = {
        {"known folder unreadable", std::nullopt},
        {"a file in the way of a parent", blocker + L"\\Tallowmere"},
        {"a file of the folder's name", blocker},
        {"no such drive", std::wstring(L"Q:\\Bilder\\Tallowmere")},
        // The rig runs as root, so Unix permissions block nothing; /sys
        // refuses new entries even to root.
        {"folder cannot be made", std::wstring(L"Z:\\sys\\Tallowmere")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Put there afresh for each case, so that every case starts from known content and a
        // clipboard emptied or overwritten by one of them is noticed in that case.
        ASSERT_TRUE(test::put_clipboard_text(window_, L"vorher"));
        ScreenshotJob j = job(16, 8);
        const ScreenshotResult r = save_screenshot(j, c.folder);
        EXPECT_FALSE(r.written);
        EXPECT_FALSE(r.copied);
        EXPECT_TRUE(r.file.empty());
        EXPECT_EQ(test::clipboard_text(), L"vorher") << "the clipboard keeps its old content";
        EXPECT_FALSE(test::clipboard_dib());
    }
    // Two cases need this path as a folder; neither may have replaced the file to get it.
    EXPECT_TRUE(test::is_file(blocker));
}

TEST_F(ScreenshotWorkerTest, AnUnwritableFolderFailsButStillFillsTheClipboard) {
    // Z:\sys exists as a folder, and creating a file in it is refused even to
    // root (ERROR_ACCESS_DENIED under Wine).
    ASSERT_TRUE(test::is_folder(L"Z:\\sys"));
    // Text goes in first, so the DIB found below can only come from this save.
    ASSERT_TRUE(test::put_clipboard_text(window_, L"vorher"));
    // Another padded row: 21 x 3 = 63 bytes, 64 in the DIB.
    const std::uint32_t w = 21, h = 5;
    ScreenshotJob j = job(w, h, 4);
    const std::vector<std::uint8_t> want = test::bgr_of(j.pixels);
    const ScreenshotResult r = save_screenshot(j, std::wstring(L"Z:\\sys"));
    EXPECT_FALSE(r.written);
    EXPECT_EQ(r.failure.call, "create_new_png_file");  // what standard error names
    EXPECT_TRUE(r.copied);
    const auto dib = test::clipboard_dib();
    ASSERT_TRUE(dib);
    EXPECT_EQ(test::upright_rows_of_dib(*dib, w, h), want);
}

TEST_F(ScreenshotWorkerTest, AJobWithoutAWholePictureDoesNothing) {
    test::TempFolder temp;
    struct Case {
        const char* what;
        std::uint32_t w, h;
        std::size_t bytes;
    };
    // A whole 8 x 8 picture has 8 x 8 x 4 = 256 bytes, so 255 and 260 both miss. With a zero side
    // the empty buffer does match the computed length of 0, so the length check alone would let it
    // through. 65536 x 65536 is 2^32, which wraps to 0 in 32-bit arithmetic; the size has to be
    // worked out in a wider type.
    const Case cases[] = {
        {"short buffer", 8, 8, 8 * 8 * 4 - 1},
        {"long buffer", 8, 8, 8 * 8 * 4 + 4},
        {"zero width", 0, 8, 0},
        {"zero height", 8, 0, 0},
        {"beyond 32 bits", 65536, 65536, 16},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ScreenshotJob j{std::vector<std::uint8_t>(c.bytes, 7), c.w, c.h, window_};
        const ScreenshotResult r = save_screenshot(j, temp.path());
        EXPECT_FALSE(r.written);
        EXPECT_FALSE(r.copied);
    }
    EXPECT_TRUE(test::files_in(temp.path()).empty());
}

TEST_F(ScreenshotWorkerTest, TakenNamesGetTheNextCounter) {
    test::TempFolder temp;
    // A fixed time gives a fixed stem, so the test can occupy names in advance and predict the
    // next one.
    const std::string stem = screenshot_stem({2025, 3, 7, 21, 5, 10});
    const std::wstring base = temp.path() + L"\\" + to_wide(stem);
    test::make_file(base + L".png");
    test::make_file(base + L" (2).png");
    CreateDirectoryW((base + L" (3).png").c_str(), nullptr);  // an entry that is a folder is taken too

    ComPtr<IStream> s;
    std::wstring path;
    ASSERT_HRESULT_SUCCEEDED(create_new_png_file(temp.path(), stem, s, path));
    EXPECT_EQ(path, base + L" (4).png");
    // Releases the stream before s is used again. The file itself stays on disk, so its name
    // counts as taken in the next call, which therefore moves on from (4) to (5).
    s.Reset();
    ASSERT_HRESULT_SUCCEEDED(create_new_png_file(temp.path(), stem, s, path));
    EXPECT_EQ(path, base + L" (5).png");
    s.Reset();

    // A gap is filled: the first free name wins.
    DeleteFileW((base + L" (2).png").c_str());
    ASSERT_HRESULT_SUCCEEDED(create_new_png_file(temp.path(), stem, s, path));
    EXPECT_EQ(path, base + L" (2).png");
    s.Reset();

    EXPECT_EQ(create_new_png_file(temp.path() + L"\\fehlt", stem, s, path), HRESULT_FROM_WIN32(ERROR_PATH_NOT_FOUND))
        << "a missing folder is not searched for ever";
}

// Names are taken by creating the file: ten threads that all start on the
// same name in the same instant end up with ten different files.
TEST_F(ScreenshotWorkerTest, SimultaneousCreationsNeverShareAFile) {
    test::TempFolder temp;
    const std::string stem = screenshot_stem({2025, 3, 7, 21, 5, 10});
    constexpr int kThreads = 10;
    std::barrier start(kThreads);
    // Both vectors get their full size before any thread starts. Each thread writes only the
    // element of its own index and nothing reallocates, so no lock is needed. E_FAIL as the
    // initial result makes a slot that was never written show up as a failure.
    std::vector<std::wstring> paths(kThreads);
    std::vector<HRESULT> results(kThreads, E_FAIL);
    std::vector<std::thread> threads;
    threads.reserve(kThreads);
    for (int i = 0; i < kThreads; ++i)
        threads.emplace_back([&, i] {
            // Declared before the stream, so it is destroyed after it: the stream is released
            // while COM is still initialised on this thread.
            const ComScope com;
            ComPtr<IStream> s;
            // Waits after COM is set up, so that differences in that setup do not spread out the
            // creations that are meant to collide.
            start.arrive_and_wait();
            results[static_cast<std::size_t>(i)] = create_new_png_file(temp.path(), stem, s,
                                                                       paths[static_cast<std::size_t>(i)]);
            if (s) {
                const char mark[] = "x";
                ULONG n = 0;
                s->Write(mark, 1, &n);
            }
        });
    // The results and paths may be read only after the joins.
    for (auto& t : threads) t.join();
    std::set<std::wstring> distinct;
    for (int i = 0; i < kThreads; ++i) {
        EXPECT_HRESULT_SUCCEEDED(results[static_cast<std::size_t>(i)]);
        distinct.insert(paths[static_cast<std::size_t>(i)]);
    }
    EXPECT_EQ(distinct.size(), std::size_t{kThreads});
    std::set<std::wstring> want;
    const std::wstring base = temp.path() + L"\\" + to_wide(stem);
    want.insert(base + L".png");
    // The plain name plus (2) to (10) makes ten names; there is no (1).
    for (int n = 2; n <= kThreads; ++n) want.insert(base + L" (" + std::to_wstring(n) + L").png");
    EXPECT_EQ(distinct, want) << "the first ten names, each once";
}

// Ten workers started at once (as ten quick S presses do): ten results, ten
// files, each holding one of the ten pictures, none lost or overwritten.
TEST_F(ScreenshotWorkerTest, ABurstOfTenWorkersWritesTenFiles) {
    test::TempFolder temp;
    // Not created here, so the workers also compete to make the folder.
    const std::wstring folder = temp.path() + L"\\Tallowmere";
    constexpr std::uint32_t kWorkers = 10, w = 48, h = 27;
    std::set<std::vector<std::uint8_t>> pictures;
    for (std::uint32_t i = 0; i < kWorkers; ++i) {
        ScreenshotJob j = job(w, h, i + 1);
        pictures.insert(test::bgr_of(j.pixels));
        // The lambda owns its picture and its own copy of the folder path. The thread is detached,
        // so it must not refer to locals of this loop or test. The expected pixels are taken
        // above, before j is moved from.
        auto t = Thread::start(L"bildschirmfoto",
                               [j = std::move(j), folder]() mutable { screenshot_worker_into(std::move(j), folder); });
        ASSERT_TRUE(t);
        t->detach();
    }
    // Equal pictures would collapse in the set, and the count of distinct files below would then
    // prove nothing.
    ASSERT_EQ(pictures.size(), std::size_t{kWorkers});
    // Detached threads cannot be joined, so the ten messages are the sign that the workers are
    // done. Pumping here runs recording_proc on the test thread, which is why the list needs no
    // lock.
    ASSERT_TRUE(test::pump_until([] { return test::recorded_messages().size() >= kWorkers; }, 20s));
    for (const auto& m : test::recorded_messages()) {
        EXPECT_EQ(m.msg, WM_APP_SCREENSHOT);
        EXPECT_EQ(m.wp, 1u) << "every worker wrote its file";
    }
    const std::vector<std::wstring> files = test::files_in(folder);
    ASSERT_EQ(files.size(), std::size_t{kWorkers});
    // Ten files, each holding a known picture, with ten distinct pictures among them: together
    // this means every picture was written exactly once.
    std::set<std::vector<std::uint8_t>> found;
    for (const std::wstring& f : files) {
        std::wstring path = folder + L'\\';
        path += f;
        const test::DecodedPng png = test::read_png(path);
        ASSERT_TRUE(png.ok) << utf8_lossy(f);
        EXPECT_TRUE(pictures.count(png.bgr)) << utf8_lossy(f) << " holds none of the pictures";
        found.insert(png.bgr);
    }
    EXPECT_EQ(found.size(), std::size_t{kWorkers}) << "each picture in its own file";
    // One of them is on the clipboard (which one depends on the order the
    // workers reached it).
    const auto dib = test::clipboard_dib();
    ASSERT_TRUE(dib);
    EXPECT_TRUE(pictures.count(test::upright_rows_of_dib(*dib, w, h)));
}

TEST_F(ScreenshotWorkerTest, TheThreadBodyPostsTheOutcome) {
    test::TempFolder temp;
    // The body is called directly on the test thread, one job after the other, so the messages
    // arrive in call order: a file written, a drive that does not exist, and a buffer of 3 bytes
    // where 8 x 8 needs 256. The failures must report as well, with wp 0.
    screenshot_worker_into(job(8, 8), temp.path() + L"\\Tallowmere");
    screenshot_worker_into(job(8, 8), L"Q:\\Tallowmere");
    screenshot_worker_into(ScreenshotJob{{1, 2, 3}, 8, 8, window_}, temp.path());
    test::pump();
    ASSERT_EQ(test::recorded_messages().size(), 3u);
    EXPECT_EQ(test::recorded_messages()[0].wp, 1u);
    EXPECT_EQ(test::recorded_messages()[1].wp, 0u);
    EXPECT_EQ(test::recorded_messages()[2].wp, 0u);
}

TEST(ScreenshotFolder, IsTallowmereUnderPictures) {
    PWSTR pictures = nullptr;
    ASSERT_HRESULT_SUCCEEDED(SHGetKnownFolderPath(FOLDERID_Pictures, 0, nullptr, &pictures));
    const std::wstring want = std::wstring(pictures) + L"\\Tallowmere";
    // The caller owns the string from SHGetKnownFolderPath; it has been copied into want by now.
    CoTaskMemFree(pictures);
    const auto folder = screenshot_folder();
    ASSERT_TRUE(folder);
    EXPECT_EQ(folder->native(), want);
    EXPECT_EQ(folder->filename(), L"Tallowmere");
}

TEST(ScreenshotFolder, CreatesMissingParentsAndAcceptsAnExistingFolder) {
    test::TempFolder temp;
    struct Case {
        std::wstring path;
        bool made;
    };
    // The order matters: the second case finds the folder the first one made, and the one with the
    // trailing separator finds the deep path made just before it.
    const Case cases[] = {
        {temp.path() + L"\\a", true},
        {temp.path() + L"\\a", true},  // already there
        {temp.path() + L"\\b\\c\\d\\Tallowmere", true},
        {temp.path() + L"\\b\\c\\d\\Tallowmere\\", true},  // trailing separator
        {temp.path() + L"/e/f", true},
        {temp.path() + L"\\datei", false},  // a file of that name (made below)
        {temp.path() + L"\\datei\\Tallowmere", false},
        {L"Q:\\x\\Tallowmere", false},
        {L"", false},
    };
    // The table above holds only paths, so it is enough that the file exists before the loop runs.
    test::make_file(temp.path() + L"\\datei");
    for (const Case& c : cases) {
        EXPECT_EQ(create_folder(c.path), c.made) << utf8_lossy(c.path);
        if (c.made) {
            EXPECT_TRUE(test::is_folder(c.path)) << utf8_lossy(c.path);
        }
    }
}

}  // namespace
}  // namespace tallowmere
