// The context menu on a real window under Wine: the HMENU built from the
// menu model (read back with GetMenuItemInfoW, never tracked), the commands
// carried out against MainWindow with worker channels the test holds, and
// one full pass through TrackPopupMenu driven by posted keys.
// Thread: the test's main thread, which owns the window.
#include "window_fixture.h"

#include <mfapi.h>
#include <objbase.h>

#include <chrono>
#include <string>
#include <vector>

#include "base/channel.h"
#include "base/win/utf.h"
#include "capture/media_type.h"
#include "main/win/context_menu.h"
#include "support/native_type.h"

namespace tallowmere::test {
namespace {

using namespace std::chrono_literals;
namespace c = menu_command;

// The link holds capitals on purpose-relevant ground: it differs from profile_key(kLink), which is
// lower-cased, so a test can tell whether a command carried the link as listed or the profile's
// key.
constexpr std::string_view kLink = R"(\\?\USB#VID_1234&PID_5678#7&1f2e3d4c&0&0000#{e5323777}\global)";


// One HMENU item as Windows reports it.
struct NativeItem {
    std::wstring text;
    UINT id = 0;
    UINT type = 0;
    UINT state = 0;
    // Belongs to the parent menu: DestroyMenu on the top menu frees it too, so the tests never
    // destroy it themselves.
    HMENU submenu = nullptr;
};

// Reads one item into plain values. If Windows refuses, the test is marked as failed but goes on,
// and the result has an empty text and zero flags, because buffer and mi start out zeroed.
NativeItem native_item(HMENU menu, int pos) {
    NativeItem out;
    wchar_t buffer[512] = {};
    MENUITEMINFOW mi{};
    mi.cbSize = sizeof mi;
    // MIIM_STRING and MIIM_FTYPE ask for the text and the type bits separately, so fType holds
    // flags such as MFT_SEPARATOR while the text lands in buffer.
    mi.fMask = MIIM_STRING | MIIM_FTYPE | MIIM_STATE | MIIM_ID | MIIM_SUBMENU;
    mi.dwTypeData = buffer;
    // Capacity on the way in, counted in characters with the terminator; a text longer than 511
    // characters would arrive cut off.
    mi.cch = static_cast<UINT>(std::size(buffer));
    // TRUE makes pos a position rather than a command id, which is what lets separators and
    // submenus be read in the same way as commands.
    EXPECT_TRUE(GetMenuItemInfoW(menu, static_cast<UINT>(pos), TRUE, &mi)) << "position " << pos;
    out.text = buffer;
    out.id = mi.wID;
    out.type = mi.fType;
    out.state = mi.fState;
    out.submenu = mi.hSubMenu;
    return out;
}

// Where the item whose text begins with `label` stands: a menu is addressed
// by what a person reads, never by position. -1, and a failure, when no
// item does.
int position_of(HMENU menu, std::wstring_view label) {
    // The first match wins, so a label has to be long enough to be unique: "Full screen" also
    // begins "Full screen without waiting for the monitor". For a null menu GetMenuItemCount gives
    // -1 and the loop does not run.
    for (int i = 0; i < GetMenuItemCount(menu); ++i)
        if (native_item(menu, i).text.starts_with(label)) return i;
    ADD_FAILURE() << "no item \"" << utf8_lossy(label) << "\"";
    return -1;
}

// For a missing item the result is an empty NativeItem with a null submenu. The test has already
// failed through position_of by then, and a nested lookup in that null submenu ends in another
// failure, not in a crash.
NativeItem labelled(HMENU menu, std::wstring_view label) {
    const int i = position_of(menu, label);
    return i < 0 ? NativeItem{} : native_item(menu, i);
}

// The text the native menu should hold for a model text: "Mic & Line" becomes "Mic && Line".
// Windows shows a doubled ampersand as one, whereas a single one would vanish and underline the
// character after it.
std::wstring doubled_ampersands(const std::string& s) {
    std::wstring out;
    for (wchar_t ch : to_wide(s)) {
        out += ch;
        if (ch == L'&') out += L'&';
    }
    return out;
}

// Walks the HMENU and the model side by side.
void expect_same(HMENU menu, const std::vector<MenuItem>& model, const std::string& path) {
    // The loop below relies on equal counts. A failed ASSERT leaves only this call, so when a
    // submenu differs in size the levels above it still get compared.
    ASSERT_EQ(GetMenuItemCount(menu), static_cast<int>(model.size())) << path;
    for (int i = 0; i < static_cast<int>(model.size()); ++i) {
        const MenuItem& m = model[static_cast<std::size_t>(i)];
        const NativeItem n = native_item(menu, i);
        // Grows with the depth: item 2 called "Format" gives "/2 Format", and its first child
        // starts with "/2 Format/0". The trace then names the exact entry that differs.
        const std::string where = path + "/" + std::to_string(i) + " " + m.text;
        SCOPED_TRACE(where);
        // For a separator the type bit is all that is compared; it has no text, id or mark worth
        // checking.
        if (m.kind == MenuItem::Kind::Separator) {
            EXPECT_TRUE(n.type & MFT_SEPARATOR);
            continue;
        }
        EXPECT_FALSE(n.type & MFT_SEPARATOR);
        EXPECT_EQ(n.text, doubled_ampersands(m.text));
        EXPECT_EQ((n.state & MFS_GRAYED) != 0, m.grayed);
        if (m.kind == MenuItem::Kind::Submenu) {
            // Fatal, so that the recursion does not descend into a null menu.
            ASSERT_NE(n.submenu, nullptr);
            expect_same(n.submenu, m.items, where);
            continue;
        }
        EXPECT_EQ(n.submenu, nullptr);
        EXPECT_EQ(n.id, m.id);
        // Windows keeps the two halves of a mark apart: whether it shows is a state bit, whether
        // it is a bullet instead of a tick is a type bit.
        const bool checked = (n.state & MFS_CHECKED) != 0;
        const bool bullet = (n.type & MFT_RADIOCHECK) != 0;
        switch (m.mark) {
        case MenuMark::None: EXPECT_FALSE(checked); break;
        case MenuMark::Check:
            EXPECT_EQ(checked, m.marked);
            EXPECT_FALSE(bullet);
            break;
        case MenuMark::Radio:
            EXPECT_EQ(checked, m.marked);
            // The bullet is demanded only where it can be seen; an unmarked radio item may carry
            // the type bit or not.
            if (m.marked) EXPECT_TRUE(bullet);
            break;
        }
    }
}

// A snapshot with a device open, formats, sound endpoints and tearing support, so that the menu
// built from it has its device entries enabled. The texts and ids in the spot checks depend on
// these values.
MenuSnapshot rich_snapshot() {
    MenuSnapshot s;
    s.open_device = VideoDevice{"USB Video", std::string(kLink)};
    s.device_key = std::string(kLink);
    // The first two differ only in subtype, so the menu should merge them into one NV12 entry. The
    // third runs at 60000/1001, shown as 59.94 Hz, and is the one labelled HDR.
    s.offered = {native_type(subtype_mjpg, 1920, 1080, 60, 1), native_type(subtype_nv12, 1920, 1080, 60, 1),
                 native_type(subtype_p010, 3840, 2160, 60000, 1001, true)};
    s.in_use = s.offered[1];
    s.colour = ColorInfo{};
    s.found_source = AudioEndpoint{"{s}", "HDMI (USB Video)"};
    s.volume = 0.75f;
    // Copies open_device, which therefore has to be set above. The names with "&" here and in the
    // sources exercise the doubling of ampersands.
    s.devices = {VideoDevice{"Tom & Jerry Capture", "\\\\?\\tj"}, *s.open_device};
    s.sources = {AudioEndpoint{"{s}", "HDMI (USB Video)"}, AudioEndpoint{"{m}", "Mic & Line"}};
    s.outputs = {AudioEndpoint{"{o}", "Speakers"}};
    s.options.aspect = AspectChoice::Wide;
    s.options.info = true;
    s.tearing_supported = true;
    return s;
}

class ContextMenuTest : public WindowTest {
protected:
    void SetUp() override {
        WindowTest::SetUp();
        // Both results are kept because a start that failed must not be undone. S_FALSE, COM
        // already initialised on this thread, counts as a success and does need its
        // CoUninitialize.
        com = CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
        mf = MFStartup(MF_VERSION, MFSTARTUP_FULL);
    }
    void TearDown() override {
        // The worker handles go while the window's state still exists, that is before the base
        // class tears it down. A test that never made them passes through here as well.
        w->capture.reset();
        w->audio.reset();
        WindowTest::TearDown();
        // Reverse order of SetUp: Media Foundation stops while COM is still initialised.
        if (SUCCEEDED(mf)) MFShutdown();
        if (SUCCEEDED(com)) CoUninitialize();
    }

    // Worker handles whose channels end here instead of in a thread.
    Receiver<CaptureCommand> fake_capture() {
        // The sending end moves into the window's state, the receiving end goes to the test. With
        // an empty Thread nobody else takes commands out, so they wait in the channel until
        // drain().
        auto [tx, rx] = make_channel<CaptureCommand>();
        w->capture.emplace(std::move(tx), Thread{});
        return rx;
    }
    Receiver<AudioCommand> fake_audio() {
        auto [tx, rx] = make_channel<AudioCommand>();
        w->audio.emplace(std::move(tx), Thread{});
        return rx;
    }
    template <class T>
    static std::vector<T> drain(const Receiver<T>& rx) {
        // Takes what is queued, in the order it was sent, without waiting; a status other than
        // Value ends the loop, whether the channel is empty or closed. Commands once drained are
        // gone, so a second call yields just the newer ones.
        std::vector<T> out;
        T v;
        while (rx->try_pop(v) == ChannelCore<T>::Status::Value) out.push_back(std::move(v));
        return out;
    }

    // Makes the link the current device, which profile edits require. settle() comes last, so that
    // later checks of dirty_since and woken() speak of the command under test and not of this
    // setup.
    void make_current(std::string_view link = kLink) {
        w->device_key = std::string(link);
        apply_picture_settings(*w);
        settle();
    }

    DisplayOptions options() {
        // The copy to return is made before the guard lets go, so callers compare a consistent set
        // of options without holding the lock.
        std::lock_guard g(w->shared->lock);
        return w->shared->options;
    }

    // Both start as failures, so TearDown undoes nothing that SetUp did not begin.
    HRESULT com = E_FAIL;
    HRESULT mf = E_FAIL;
};

// Both sides of the comparison come from the same tree: this proves that the HMENU mirrors the
// model in structure, flags and ids. The wording itself is pinned by the spot checks, in English.
TEST_F(ContextMenuTest, NativeMenuMatchesTheModelInBothLanguages) {
    for (bool english : {true, false}) {
        SCOPED_TRACE(english ? "English" : "German");
        set_english(english);
        Settings s;
        DeviceSettings p;
        p.name = "Konsole";
        p.mode = ModeChoice{1920, 1080, 60.0, "NV12"};
        store_profile(s, kLink, p);
        s.topmost = true;
        const auto tree = build_menu_tree(rich_snapshot(), s);
        HMENU menu = create_context_menu(tree);
        ASSERT_NE(menu, nullptr);
        expect_same(menu, tree, "");
        DestroyMenu(menu);
    }
    // The language outlives the test, and other tests look items up by their English labels.
    set_english(true);
}

TEST_F(ContextMenuTest, NativeMenuSpotChecks) {
    const auto tree = build_menu_tree(rich_snapshot(), Settings{});
    HMENU menu = create_context_menu(tree);
    ASSERT_NE(menu, nullptr);
    // The tab separates the label from the shortcut column. Here it also keeps the longer "Full
    // screen without waiting for the monitor" from matching.
    const NativeItem fullscreen = labelled(menu, L"Full screen\t");
    EXPECT_EQ(fullscreen.text, L"Full screen\tDouble-click, F11");
    EXPECT_EQ(fullscreen.id, 1u);
    EXPECT_FALSE(fullscreen.state & MFS_CHECKED);

    const NativeItem volume = labelled(menu, L"Volume (");
    EXPECT_EQ(volume.text, L"Volume (75 %)");
    ASSERT_NE(volume.submenu, nullptr);
    const NativeItem v75 = labelled(volume.submenu, L"75 %");
    EXPECT_EQ(v75.id, 101u);
    EXPECT_TRUE(v75.type & MFT_RADIOCHECK);
    EXPECT_TRUE(v75.state & MFS_CHECKED);
    EXPECT_FALSE(labelled(volume.submenu, L"100 %").state & MFS_CHECKED);

    // The channel group after the sound output, before the separator.
    const int channels = position_of(menu, L"Sound channels: as delivered");
    // Positions are compared relative to each other, so entries added further up do not upset
    // these checks.
    EXPECT_EQ(channels, position_of(menu, L"Sound output") + 1);
    const NativeItem as_delivered = native_item(menu, channels);
    EXPECT_EQ(as_delivered.id, menu_id::AudioChannelsBase);
    EXPECT_TRUE(as_delivered.type & MFT_RADIOCHECK);
    EXPECT_TRUE(as_delivered.state & MFS_CHECKED);
    EXPECT_EQ(position_of(menu, L"Left channel on both sides"), channels + 1);
    EXPECT_FALSE(labelled(menu, L"Left channel on both sides").state & MFS_CHECKED);
    EXPECT_EQ(position_of(menu, L"Mono"), channels + 2);
    EXPECT_TRUE(native_item(menu, channels + 3).type & MFT_SEPARATOR);

    // Format: one NV12 entry for the NV12/MJPEG pair, the HDR mode first.
    const NativeItem format = labelled(menu, L"Format");
    EXPECT_EQ(format.text, L"Format");
    ASSERT_NE(format.submenu, nullptr);
    // Three formats are offered, but MJPEG and NV12 share an entry; listed separately they would
    // make the count 5.
    EXPECT_EQ(GetMenuItemCount(format.submenu), 4);
    EXPECT_EQ(labelled(format.submenu, L"Automatic").text, L"Automatic (1920 \u00D7 1080  \u00B7  60 Hz  \u00B7  NV12)");
    const int hdr = position_of(format.submenu, L"3840 \u00D7 2160  \u00B7  59.94 Hz  \u00B7  P010 HDR");
    // A missing HDR entry would give -1 and satisfy this comparison, but position_of has already
    // failed the test in that case.
    EXPECT_LT(hdr, position_of(format.submenu, L"1920 \u00D7 1080  \u00B7  60 Hz  \u00B7  NV12"));

    // A name with "&" keeps it (doubled, so the menu shows no access key).
    const NativeItem video = labelled(menu, L"Video source");
    ASSERT_NE(video.submenu, nullptr);
    EXPECT_EQ(labelled(video.submenu, L"Tom").text, L"Tom && Jerry Capture");

    // Present because the snapshot reports tearing_supported; the bare menu below must not contain
    // this id.
    EXPECT_EQ(labelled(menu, L"Full screen without waiting for the monitor").id, 7u);
    DestroyMenu(menu);

    // No device: the device submenus are grayed; no tearing item.
    MenuSnapshot none;
    // A default snapshot has no open device, no lists and no tearing support.
    HMENU bare = create_context_menu(build_menu_tree(none, Settings{}));
    ASSERT_NE(bare, nullptr);
    for (const wchar_t* label :
         {L"Sound channels: as delivered", L"Left channel on both sides", L"Mono", L"Format", L"Window size"})
        EXPECT_TRUE(labelled(bare, label).state & MFS_GRAYED) << utf8_lossy(label);
    const NativeItem picture = labelled(bare, L"Picture");
    EXPECT_FALSE(picture.state & MFS_GRAYED);
    ASSERT_NE(picture.submenu, nullptr);
    for (const wchar_t* label : {L"Aspect ratio", L"Colours", L"HDR", L"Interlaced"})
        EXPECT_TRUE(labelled(picture.submenu, label).state & MFS_GRAYED) << utf8_lossy(label);
    const NativeItem sources = labelled(labelled(bare, L"Video source").submenu, L"No devices found");
    EXPECT_EQ(sources.text, L"No devices found");
    EXPECT_TRUE(sources.state & MFS_GRAYED);
    // Searched by id over the top level, because position_of would report a failure for the very
    // absence that is wanted here.
    for (int i = 0; i < GetMenuItemCount(bare); ++i) EXPECT_NE(native_item(bare, i).id, 7u);
    DestroyMenu(bare);
}

// make_current() is left out, so there is no device whose profile could be edited. Each command
// must then leave settings, options and channels alone, including the one that clears a mode.
TEST_F(ContextMenuTest, ProfileEditsNeedACurrentDevice) {
    auto capture = fake_capture();
    auto audio = fake_audio();
    const Settings before = w->settings;
    for (const MenuCommand& cmd :
         {MenuCommand{c::SetPicture{RangeChoice::Limited}}, MenuCommand{c::SetPicture{AspectChoice::Wide}},
          MenuCommand{c::SetMode{ModeChoice{1920, 1080, 60.0, "NV12"}}}, MenuCommand{c::SetMode{std::nullopt}},
          MenuCommand{c::SetAudioChannels{AudioChannelsChoice::Mono}}}) {
        run_menu_command(*w, cmd);
        EXPECT_EQ(w->settings, before);
        EXPECT_FALSE(w->dirty_since.has_value());
        EXPECT_FALSE(woken());
        EXPECT_EQ(options(), DisplayOptions{});
    }
    // One look after the loop is enough: a command sent in any of the rounds would still be
    // queued.
    EXPECT_TRUE(drain(capture).empty());
    EXPECT_TRUE(drain(audio).empty());
}

TEST_F(ContextMenuTest, PictureChoicesEditTheProfileAndReachTheRenderer) {
    make_current();
    // One choice has to arrive in three places: the stored profile, the options shared with the
    // renderer, and the wake-up that makes the change visible.
    run_menu_command(*w, c::SetPicture{RangeChoice::Limited});
    EXPECT_EQ(profile_for(w->settings, kLink).range, RangeChoice::Limited);
    EXPECT_EQ(options().range, RangeChoice::Limited);
    EXPECT_TRUE(w->dirty_since.has_value());
    EXPECT_TRUE(woken());

    run_menu_command(*w, c::SetPicture{AspectChoice::Ultrawide});
    // SetPicture carries a single choice whose type selects the setting, so the enum passed here
    // decides between matrix, HDR, aspect and the rest.
    run_menu_command(*w, c::SetPicture{Matrix::Bt709});
    run_menu_command(*w, c::SetPicture{Transfer::Pq});
    run_menu_command(*w, c::SetPicture{DeinterlaceChoice::Bottom});
    const DisplayOptions o = options();
    EXPECT_EQ(o.aspect, AspectChoice::Ultrawide);
    EXPECT_EQ(o.matrix, Matrix::Bt709);
    EXPECT_EQ(o.hdr, Transfer::Pq);
    EXPECT_EQ(o.deinterlace, DeinterlaceChoice::Bottom);
    // The profile is stored under the lower-cased key.
    ASSERT_EQ(w->settings.devices.size(), 1u);
    EXPECT_EQ(w->settings.devices.begin()->first, profile_key(kLink));

    // Back to automatic one by one: the last one removes the profile.
    for (ProfileChoice back : {ProfileChoice{AspectChoice::Auto}, ProfileChoice{Matrix::Auto},
                               ProfileChoice{Transfer::Auto}, ProfileChoice{DeinterlaceChoice::Auto}}) {
        // Checked before each step: the range is still Limited throughout these four resets, so
        // the profile must survive them.
        EXPECT_EQ(w->settings.devices.size(), 1u);
        run_menu_command(*w, c::SetPicture{back});
    }
    EXPECT_EQ(w->settings.devices.size(), 1u);
    // With the range back at Auto nothing in the profile differs from the defaults, so the entry
    // itself disappears and the options equal fresh ones.
    run_menu_command(*w, c::SetPicture{RangeChoice::Auto});
    EXPECT_TRUE(w->settings.devices.empty());
    EXPECT_EQ(options(), DisplayOptions{});
}

TEST_F(ContextMenuTest, ModeCommandsCarryTheProfileKey) {
    auto capture = fake_capture();
    make_current();
    const ModeChoice mode{1920, 1080, 60000.0 / 1001.0, "NV12"};
    run_menu_command(*w, c::SetMode{mode});
    EXPECT_EQ(profile_for(w->settings, kLink).mode, mode);
    EXPECT_TRUE(w->dirty_since.has_value());
    run_menu_command(*w, c::SetMode{std::nullopt});
    EXPECT_TRUE(w->settings.devices.empty());  // nothing else in the profile

    const auto sent = drain(capture);
    ASSERT_EQ(sent.size(), 2u);
    EXPECT_EQ(sent[0].kind, CaptureCommand::Kind::SetMode);
    // A mode belongs to one device, so the command names it, by the lower-cased profile key.
    // SetDevice, by contrast, sends the link as it was listed.
    EXPECT_EQ(sent[0].link, profile_key(kLink));
    EXPECT_EQ(sent[0].mode, mode);
    EXPECT_EQ(sent[1].kind, CaptureCommand::Kind::SetMode);
    EXPECT_EQ(sent[1].link, profile_key(kLink));
    EXPECT_FALSE(sent[1].mode.has_value());

    // Without the capture thread the setting still changes.
    w->capture.reset();
    // The handle is empty now; the command has to skip the sending and still store the mode.
    run_menu_command(*w, c::SetMode{mode});
    EXPECT_EQ(profile_for(w->settings, kLink).mode, mode);
}

// Needs no current device: which device to open is a setting of its own, outside the profiles.
// Choosing none clears the setting and is still sent, as a command without a link.
TEST_F(ContextMenuTest, VideoDeviceCommands) {
    auto capture = fake_capture();
    run_menu_command(*w, c::SetVideoDevice{std::string(kLink)});
    EXPECT_EQ(w->settings.device, std::string(kLink));  // as listed, not lower-cased
    EXPECT_TRUE(w->dirty_since.has_value());
    run_menu_command(*w, c::SetVideoDevice{std::nullopt});
    EXPECT_FALSE(w->settings.device.has_value());
    const auto sent = drain(capture);
    ASSERT_EQ(sent.size(), 2u);
    EXPECT_EQ(sent[0].kind, CaptureCommand::Kind::SetDevice);
    EXPECT_EQ(sent[0].link, std::string(kLink));
    EXPECT_EQ(sent[1].kind, CaptureCommand::Kind::SetDevice);
    EXPECT_FALSE(sent[1].link.has_value());
}

TEST_F(ContextMenuTest, SoundCommands) {
    auto audio = fake_audio();
    using K = AudioSourceChoice::Kind;
    // The second string travels only with the command, where it turns up as card_name; the setting
    // stores the choice alone.
    run_menu_command(*w, c::SetSoundSource{{K::Id, "{s}"}, "USB Video"});
    EXPECT_EQ(w->settings.audio_source, (AudioSourceChoice{K::Id, "{s}"}));
    run_menu_command(*w, c::SetSoundSource{{K::Off, {}}, ""});
    run_menu_command(*w, c::SetSoundOutput{"{o}"});
    EXPECT_EQ(w->settings.audio_output, "{o}");
    run_menu_command(*w, c::SetSoundOutput{std::nullopt});
    EXPECT_FALSE(w->settings.audio_output.has_value());
    EXPECT_TRUE(w->dirty_since.has_value());

    const auto sent = drain(audio);
    ASSERT_EQ(sent.size(), 4u);
    EXPECT_EQ(sent[0].kind, AudioCommand::Kind::SetSource);
    EXPECT_EQ(sent[0].card_name, "USB Video");
    EXPECT_EQ(sent[0].source, (AudioSourceChoice{K::Id, "{s}"}));
    EXPECT_EQ(sent[1].kind, AudioCommand::Kind::SetSource);
    EXPECT_EQ(sent[1].card_name, "");
    EXPECT_EQ(sent[1].source.kind, K::Off);
    EXPECT_EQ(sent[2].kind, AudioCommand::Kind::SetOutput);
    EXPECT_EQ(sent[2].output, "{o}");
    EXPECT_EQ(sent[3].kind, AudioCommand::Kind::SetOutput);
    EXPECT_FALSE(sent[3].output.has_value());
}

// The channel choice is the current card's: stored in its profile (back at
// "as delivered" the profile goes), saved, and sent to the audio thread at
// once, where it changes the mix without a restart.
TEST_F(ContextMenuTest, ChannelChoiceEditsTheProfileAndReachesTheAudioThread) {
    auto audio = fake_audio();
    make_current();
    // AsDelivered has to come last: as the default it empties the profile, which the check after
    // the loop relies on.
    const AudioChannelsChoice order[] = {AudioChannelsChoice::Left, AudioChannelsChoice::Mono,
                                         AudioChannelsChoice::AsDelivered};
    for (const AudioChannelsChoice choice : order) {
        // Cleared in each round, so that every choice has to mark the settings as changed by
        // itself.
        w->dirty_since.reset();
        run_menu_command(*w, c::SetAudioChannels{choice});
        EXPECT_EQ(profile_for(w->settings, kLink).audio_channels, choice);
        EXPECT_TRUE(w->dirty_since.has_value()) << int(choice);
    }
    EXPECT_TRUE(w->settings.devices.empty()) << "nothing else was in the profile";
    const auto sent = drain(audio);
    // Fatal, because the loop below uses the same index for sent and order.
    ASSERT_EQ(sent.size(), std::size(order));
    for (std::size_t i = 0; i < sent.size(); ++i) {
        EXPECT_EQ(sent[i].kind, AudioCommand::Kind::SetChannels) << i;
        EXPECT_EQ(sent[i].channels, order[i]) << i;
    }
    EXPECT_EQ(options(), DisplayOptions{}) << "not a picture choice";

    // Without the audio thread the setting still changes.
    w->audio.reset();
    run_menu_command(*w, c::SetAudioChannels{AudioChannelsChoice::Mono});
    EXPECT_EQ(profile_for(w->settings, kLink).audio_channels, AudioChannelsChoice::Mono);
}

TEST_F(ContextMenuTest, VolumeItemsSetTheVolumeAndUnmute) {
    // Muted in both places, the state shared with the audio side and the saved settings; setting a
    // volume must clear both. The first case does the unmuting, the later ones must not bring it
    // back.
    w->audio_shared->muted.store(true);
    w->settings.muted = true;
    struct Case {
        float value;
        const char* toast;
    };
    // The toast shows whole per cent: 0.75 reads as 75 %. 0.1f has no exact binary form and must
    // still read as 10 %.
    const Case cases[] = {{0.75f, "Volume 75 %"}, {0.1f, "Volume 10 %"}, {1.0f, "Volume 100 %"}};
    for (const Case& k : cases) {
        settle();
        run_menu_command(*w, c::SetVolume{k.value});
        EXPECT_EQ(w->audio_shared->volume.load(), k.value);
        EXPECT_FALSE(w->audio_shared->muted.load());
        EXPECT_EQ(w->settings.volume, k.value);
        EXPECT_FALSE(w->settings.muted);
        EXPECT_TRUE(w->dirty_since.has_value());
        EXPECT_EQ(toast(), k.toast);
        EXPECT_TRUE(woken());
    }
}

// One window goes through all these commands, so each step starts from what the previous ones
// left. The topmost and frame toggles are run twice to return to the ordinary window before full
// screen is tried.
TEST_F(ContextMenuTest, ToggleAndFlagCommands) {
    run_menu_command(*w, c::SetTearing{true});
    EXPECT_TRUE(w->settings.tearing);
    EXPECT_TRUE(options().tearing);
    EXPECT_TRUE(w->dirty_since.has_value());

    settle();
    run_menu_command(*w, c::SetScaling{Scaling::Sharp});
    EXPECT_EQ(w->settings.scaling, Scaling::Sharp);
    EXPECT_EQ(options().scaling, Scaling::Sharp);
    EXPECT_TRUE(woken());
    run_menu_command(*w, c::SetScaling{Scaling::Smooth});
    EXPECT_EQ(options().scaling, Scaling::Smooth);

    run_menu_command(*w, c::ToggleInfo{});
    EXPECT_TRUE(options().info);
    EXPECT_TRUE(w->settings.info);
    run_menu_command(*w, c::ToggleSound{});
    EXPECT_TRUE(w->audio_shared->muted.load());
    EXPECT_EQ(toast(), "Sound off");
    run_menu_command(*w, c::ToggleTopmost{});
    EXPECT_TRUE(w->settings.topmost);
    // Asks the window itself, since the setting alone would not show that the style was applied.
    EXPECT_TRUE(GetWindowLongPtrW(hwnd, GWL_EXSTYLE) & WS_EX_TOPMOST);
    run_menu_command(*w, c::ToggleTopmost{});
    run_menu_command(*w, c::ToggleFrame{});
    EXPECT_TRUE(w->settings.borderless);
    run_menu_command(*w, c::ToggleFrame{});

    run_menu_command(*w, c::SetFullscreen{true});
    EXPECT_TRUE(fullscreen());
    run_menu_command(*w, c::SetFullscreen{true});  // already on: stays
    EXPECT_TRUE(fullscreen());
    run_menu_command(*w, c::SetFullscreen{false});
    EXPECT_FALSE(fullscreen());

    settle();
    run_menu_command(*w, c::Screenshot{});
    // Seen from this thread a screenshot is a raised flag and a wake-up; no picture is checked
    // here.
    EXPECT_TRUE(w->shared->screenshot_requested.load());
    EXPECT_TRUE(woken());
}

TEST_F(ContextMenuTest, SizePresetsNeedAFormatInUse) {
    const RECT before = window_rect(hwnd);
    // With no format in use there is no picture size to scale or fit, so both commands must leave
    // the window where it is.
    run_menu_command(*w, c::SizePreset{0.5f});
    run_menu_command(*w, c::RemoveBlackBars{});
    EXPECT_TRUE(same(window_rect(hwnd), before));

    set_running_format(1280, 720);
    run_menu_command(*w, c::SizePreset{0.5f});
    RECT client{};
    GetClientRect(hwnd, &client);
    // A client rectangle starts at 0,0, so right and bottom are its width and height: half of 1280
    // by 720 is 640 by 360.
    EXPECT_EQ(client.right, 640);
    EXPECT_EQ(client.bottom, 360);
    set_aspect(AspectChoice::Classic);
    run_menu_command(*w, c::RemoveBlackBars{});
    GetClientRect(hwnd, &client);
    // The height stays and the width shrinks from 640: 360 * 4 / 3 = 480.
    EXPECT_EQ(client.right, 480);  // 4:3 at 360 high
    EXPECT_EQ(client.bottom, 360);
}

TEST_F(ContextMenuTest, QuitPostsClose) {
    MSG m;
    // Empties the queue of earlier close messages, so that the one found below must come from
    // Quit.
    while (PeekMessageW(&m, hwnd, WM_CLOSE, WM_CLOSE, PM_REMOVE)) {
    }
    run_menu_command(*w, c::Quit{});
    EXPECT_TRUE(IsWindow(hwnd));  // only posted
    // Taking the message out without dispatching it also leaves the window alive for TearDown.
    EXPECT_TRUE(PeekMessageW(&m, hwnd, WM_CLOSE, WM_CLOSE, PM_REMOVE));
}

// The whole path: snapshot, HMENU, TrackPopupMenu, decoding, command. The
// menu's own modal loop takes the keys posted from a thread timer: Down
// selects the first item ("Full screen"), Return chooses it.
std::vector<UINT> g_keys;
// Index of the next key to post, and after a run the number of keys that went out.
std::size_t g_next_key = 0;
HWND g_owner = nullptr;

// Runs from the menu's modal loop, which dispatches the thread's WM_TIMER messages. It posts one
// key per tick and does nothing after the last. A timer callback gets no pointer of the caller's,
// hence the globals.
void CALLBACK post_next_key(HWND, UINT, UINT_PTR, DWORD) {
    // Only once the menu window is up.
    if (!FindWindowW(L"#32768", nullptr) || g_next_key >= g_keys.size()) return;
    const UINT vk = g_keys[g_next_key++];
    PostMessageW(g_owner, WM_KEYDOWN, vk, 1);
    // Bits 30 and 31 say that the key was down and is now being released, as in a real key-up.
    PostMessageW(g_owner, WM_KEYUP, vk, (LPARAM{1} << 31) | (LPARAM{1} << 30) | 1);
}

TEST_F(ContextMenuTest, TrackedMenuCarriesOutTheChosenItem) {
    // A popup menu needs its owner in the foreground to take part in normal dismissal.
    SetForegroundWindow(hwnd);
    g_owner = hwnd;
    g_keys = {VK_DOWN, VK_RETURN};
    g_next_key = 0;
    // Set up before the menu opens, because show_context_menu returns only once the menu has
    // closed. Without a window SetTimer ignores the id passed in and returns a new one, which
    // KillTimer needs.
    const UINT_PTR timer = SetTimer(nullptr, 0, 20, post_next_key);
    // A safety net: a menu that never closes would hang the test.
    const UINT_PTR guard = SetTimer(nullptr, 0, 5000, [](HWND, UINT, UINT_PTR, DWORD) { EndMenu(); });
    show_context_menu(*w);
    KillTimer(nullptr, timer);
    KillTimer(nullptr, guard);
    // Both keys were posted, so the menu was up to receive them.
    EXPECT_EQ(g_next_key, 2u);
    EXPECT_TRUE(fullscreen());
    EXPECT_TRUE(w->settings.fullscreen);

    // Escape dismisses: nothing changes.
    g_keys = {VK_ESCAPE};
    // Without this reset the index would still be 2, past the end of the one-key list, and Escape
    // would never be posted.
    g_next_key = 0;
    // Clears the change left by the full-screen command; otherwise the dirty_since check at the
    // end would see that one.
    settle();
    const UINT_PTR timer2 = SetTimer(nullptr, 0, 20, post_next_key);
    const UINT_PTR guard2 = SetTimer(nullptr, 0, 5000, [](HWND, UINT, UINT_PTR, DWORD) { EndMenu(); });
    show_context_menu(*w);
    KillTimer(nullptr, timer2);
    KillTimer(nullptr, guard2);
    EXPECT_EQ(g_next_key, 1u);
    EXPECT_TRUE(fullscreen());
    EXPECT_FALSE(w->dirty_since.has_value());
}

TEST_F(ContextMenuTest, SnapshotCopiesTheSharedRecords) {
    {
        // Each lock is held just for its own record and released before take_menu_snapshot reads
        // the same data.
        std::lock_guard g(w->capture_shared->status_lock);
        auto& st = w->capture_shared->status;
        st.device = std::make_pair(std::string("USB Video"), std::string(kLink));
        st.modes = {native_type(subtype_nv12, 1920, 1080, 60, 1)};
        // Copied from the list, so it must follow the assignment to modes; the snapshot's in_use
        // is later expected to equal its first offered format.
        st.chosen = st.modes[0];
        st.colour = ColorInfo{};
    }
    {
        std::lock_guard g(w->audio_shared->lock);
        w->audio_shared->source = AudioEndpoint{"{s}", "HDMI"};
    }
    w->audio_shared->volume.store(0.25f);
    w->audio_shared->muted.store(true);
    {
        std::lock_guard g(w->shared->lock);
        w->shared->options.range = RangeChoice::Full;
        // Set in the record alone, while the window stays as it is: the snapshot must report what
        // the shared options say.
        w->shared->options.fullscreen = true;
    }
    w->shared->tearing_supported.store(true);
    w->device_key = std::string(kLink);

    const MenuSnapshot s = take_menu_snapshot(*w);
    EXPECT_EQ(s.open_device, (VideoDevice{"USB Video", std::string(kLink)}));
    ASSERT_EQ(s.offered.size(), 1u);
    EXPECT_EQ(s.in_use, s.offered[0]);
    EXPECT_TRUE(s.colour.has_value());
    EXPECT_EQ(s.found_source, (AudioEndpoint{"{s}", "HDMI"}));
    EXPECT_EQ(s.volume, 0.25f);
    EXPECT_TRUE(s.muted);
    EXPECT_EQ(s.options.range, RangeChoice::Full);
    EXPECT_TRUE(s.options.fullscreen);
    EXPECT_TRUE(s.tearing_supported);
    EXPECT_EQ(s.device_key, std::string(kLink));
    // The virtual card without configuration lists nothing.
    EXPECT_TRUE(s.devices.empty());
}

}  // namespace
}  // namespace tallowmere::test
