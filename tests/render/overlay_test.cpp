// The overlay texts: which items a drawing gets, their exact wording in both
// languages, the fades, and the layout arithmetic.
#include "render/overlay.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>

#include "base/text.h"
#include "capture/media_type.h"
#include "render/overlay_layout.h"

namespace tallowmere {
namespace {

using namespace std::chrono_literals;
using Kind = CaptureState::Kind;
using Placement = OverlayItem::Placement;
using Clock = std::chrono::steady_clock;

// Restores the process-wide language after each test.
class OverlayText : public ::testing::Test {
protected:
    // Always goes back to English rather than to the language found at the start, so a test that
    // checks wording has to set its own language first.
    void TearDown() override { set_english(true); }
};

// Far enough from the clock's epoch that times before it, such as t0 - 1800ms, stay positive.
const Clock::time_point t0 = Clock::time_point{} + 1000h;

// The device is a name and a link. The name, USB Video, is what the messages show when the user
// has given the card no name of their own.
CaptureStatus status_of(Kind kind, std::string failure = {}) {
    CaptureStatus s;
    s.state = {kind, std::move(failure)};
    s.device = {{"USB Video", "\\\\?\\usb#vid_534d&pid_2109"}};
    return s;
}

// The baseline for the item tests: no toast, no hint and no info panel, so a test switches on just
// what it wants to see. The failure code is filled in for Failed alone.
OverlayInputs inputs_of(Kind kind, bool fresh, std::string signal = {}) {
    OverlayInputs in;
    in.now = t0;
    in.hint_until = t0;  // no hint
    in.status = status_of(kind, kind == Kind::Failed ? "0x80004005" : "");
    in.fresh = fresh;
    in.signal_text = std::move(signal);
    return in;
}

// Status messages are emphasised and at full opacity in the centre. Those at the bottom use the
// normal font and may be fading, hence the opacity parameter of the next helper.
OverlayItem centre(std::string text) { return {std::move(text), 1.0f, true, Placement::Centre}; }
OverlayItem bottom(std::string text, float opacity = 1.0f) {
    return {std::move(text), opacity, false, Placement::Bottom};
}

// These serve both as the signal text handed in and as the wording expected from
// refresh_signal_text. They are written out here on purpose of comparison, so a change to the
// displayed text has to be made here too.
constexpr const char* kNoSignalDe = "Kein Signal am Eingang – ist der Zuspieler an und das Kabel drin?";
constexpr const char* kNoSignalEn = "No input signal – is the source on and the cable plugged in?";

// NoDevice and Busy show their message whatever else is going on. Opening and Failed show theirs
// only while frames are not fresh; Starting and Running have none. The signal hint needs fresh
// frames and a text that is not empty, and appears only where no state message takes precedence.
TEST_F(OverlayText, StatusItemPerCaptureState) {
    struct Case {
        Kind kind;
        bool fresh;
        const char* signal;  // the Magewell hint the loop holds
        bool english;
        std::optional<OverlayItem> want;
    };
    const std::optional<OverlayItem> none;
    const auto no_device_de =
        centre("Keine Capture-Karte gefunden.\nKarte anschließen oder im Menü (Rechtsklick) ein Gerät wählen.");
    const auto no_device_en = centre("No capture card found.\nConnect one or pick a device from the menu (right-click).");
    const auto opening_de = centre("Öffne USB Video …");
    const auto opening_en = centre("Opening USB Video …");
    const auto busy_de = centre(
        "USB Video wird gerade von einem anderen Programm benutzt\n(z. B. OBS oder Capture Express).\nSobald es frei "
        "ist, geht es hier von selbst weiter.");
    const auto busy_en = centre(
        "USB Video is being used by another program\n(e.g. OBS or Capture Express).\nIt continues here on its own "
        "once it is free.");
    const auto failed_de = centre("USB Video lässt sich gerade nicht öffnen (0x80004005).\nEs wird weiter versucht.");
    const auto failed_en = centre("USB Video can’t be opened right now (0x80004005).\nStill trying.");
    const Case cases[] = {
        {Kind::NoDevice, false, "", false, no_device_de},
        {Kind::NoDevice, false, "", true, no_device_en},
        {Kind::NoDevice, true, kNoSignalDe, false, no_device_de},
        {Kind::Opening, false, "", false, opening_de},
        {Kind::Opening, false, "", true, opening_en},
        // Not fresh: the hint waits for frames, the state message shows.
        {Kind::Opening, false, kNoSignalDe, false, opening_de},
        // A Magewell card without signal that keeps delivering frames: the
        // hint, no state message, even while Opening.
        {Kind::Opening, true, kNoSignalDe, false, bottom(kNoSignalDe)},
        {Kind::Opening, true, "", false, none},
        {Kind::Busy, false, "", false, busy_de},
        {Kind::Busy, false, "", true, busy_en},
        {Kind::Busy, true, kNoSignalEn, true, busy_en},
        {Kind::Failed, false, "", false, failed_de},
        {Kind::Failed, false, "", true, failed_en},
        {Kind::Failed, true, "", true, none},
        {Kind::Failed, true, kNoSignalEn, true, bottom(kNoSignalEn)},
        {Kind::Starting, false, "", false, none},
        {Kind::Starting, false, kNoSignalDe, false, none},
        {Kind::Starting, true, kNoSignalDe, false, bottom(kNoSignalDe)},
        {Kind::Running, false, kNoSignalEn, true, none},
        {Kind::Running, true, "", true, none},
        {Kind::Running, true, kNoSignalEn, true, bottom(kNoSignalEn)},
    };
    for (const Case& c : cases) {
        set_english(c.english);
        const OverlayInputs in = inputs_of(c.kind, c.fresh, c.signal);
        const std::optional<OverlayItem> got = status_item(in);
        SCOPED_TRACE(testing::Message() << "state " << int(c.kind) << " fresh " << c.fresh << " signal '" << c.signal
                                        << "' en " << c.english);
        // Stops here on a mismatch, since the next check dereferences both optionals. The text
        // that was found goes into the failure output.
        ASSERT_EQ(got.has_value(), c.want.has_value()) << (got ? got->text : "");
        if (got) EXPECT_EQ(*got, *c.want);
        // Nothing else is on screen in these inputs.
        const std::vector<OverlayItem> items = build_overlay_items(in);
        // Runs the same inputs through the whole list, which shows that a missing status item adds
        // no empty entry.
        EXPECT_EQ(items.size(), c.want ? 1u : 0u);
    }
}

// The name comes from the user's own name for the card, then from the device, and is empty if
// there is neither. The steps below take these sources away one after the other.
TEST_F(OverlayText, CardNameRule) {
    set_english(true);
    OverlayInputs in = inputs_of(Kind::Opening, false);
    in.device_name = "Wohnzimmer-Konsole";  // the user's name for the card wins
    EXPECT_EQ(status_item(in)->text, "Opening Wohnzimmer-Konsole …");
    in.device_name.clear();
    EXPECT_EQ(status_item(in)->text, "Opening USB Video …");
    in.status.device.reset();
    // Two spaces remain where the name would be; the message is still shown and the missing device
    // is not an error.
    EXPECT_EQ(status_item(in)->text, "Opening  …");
    // A name that looks like a placeholder stays as it is.
    in.status.device = {{"Card {}", "link"}};
    in.status.state = CaptureState::failed("0x80004005");
    // The braces in the name must survive. If the name were inserted first and the result searched
    // again for placeholders, the failure code would land inside the name.
    EXPECT_EQ(status_item(in)->text, "Card {} can’t be opened right now (0x80004005).\nStill trying.");
}

// Locked, an unknown value and no state at all give an empty text, and status_item takes an empty
// text as no hint.
TEST_F(OverlayText, MagewellSignalTexts) {
    struct Case {
        std::optional<SignalState> state;
        const char* de;
        const char* en;
    };
    const Case cases[] = {
        {SignalState::NoSignal, kNoSignalDe, kNoSignalEn},
        {SignalState::Unsupported,
         "Die Karte kann das Signal am Eingang nicht verarbeiten (z. B. zu hohe Auflösung, Bildrate oder HDR).\nAm "
         "Zuspieler eine kleinere Ausgabe einstellen, z. B. 1080p mit 60 Hz.",
         "The card can’t handle the input signal (e.g. resolution, frame rate or HDR too high).\nSet the source to a "
         "lower output, e.g. 1080p at 60 Hz."},
        {SignalState::Locking, "Signal wird erkannt …", "Detecting signal …"},
        {SignalState::Locked, "", ""},
        {static_cast<SignalState>(4), "", ""},  // a value no enumerator names
        {std::nullopt, "", ""},
    };
    for (const Case& c : cases) {
        for (bool en : {false, true}) {
            set_english(en);
            // Starts with an old text and no refresh time. This shows that an empty result really
            // clears the text, and that the time is stamped even when there is nothing to say.
            SignalText s{"stale", std::nullopt};
            refresh_signal_text(s, c.state, t0);
            EXPECT_EQ(s.text, en ? c.en : c.de) << (c.state ? int(*c.state) : -1);
            EXPECT_EQ(s.refreshed, t0);
        }
    }
}

// An info-panel input with every line present.
OverlayInputs full_panel() {
    // The values are picked so that rounding is visible in the panel: a buffer of 19.6 becomes 20
    // ms, -35.4 becomes −35 ppm, a refresh rate of 59.951 becomes 60 Hz and a latency of 12.34
    // becomes 12.3 ms.
    OverlayInputs in = inputs_of(Kind::Running, true);
    in.info = true;
    // Differs from the device's own name, so the panel's first line shows which of the two was
    // used.
    in.device_name = "HD60 X";
    NativeType mode;
    mode.subtype = subtype_nv12;
    mode.width = 1920;
    mode.height = 1080;
    mode.rate_num = 60000;
    mode.rate_den = 1001;
    in.status.chosen = mode;
    in.status.measured_rate = 59.94;
    // The last value marks the input as interlaced and puts the i after the height. This is the
    // signal at the card's input, reported on its own line apart from the chosen capture mode.
    in.status.signal = Signal{1920, 1080, 59.94005994, true};
    // Ready-made text that the panel copies as it is. That is why the German word also appears in
    // the English panel below.
    in.colour_text = "BT.709 · begrenzt · SDR";
    in.audio_state = {AudioState::Kind::Running, ""};
    in.audio_source_name = "HD60 X Audio";
    // In order: buffer level and target in milliseconds, then the correction in ppm.
    in.audio_levels = AudioLevels{19.6f, 22.0f, -35.4f};
    in.volume = 0.85f;
    in.shown_fps = 59.9f;
    in.refresh_hz = 59.951;
    in.latency_ms = 12.34f;
    return in;
}

// Spacing is part of the wording: the mode and display lines have two spaces on either side of the
// dot, the input and sound lines one. The minus sign is the typographic character, not a hyphen,
// so an edit from a plain keyboard can break the comparison.
TEST_F(OverlayText, InfoPanelEveryLineInBothLanguages) {
    set_english(false);
    EXPECT_EQ(info_panel_text(full_panel()),
              "HD60 X\n"
              "1920 × 1080  ·  59,94 Hz  ·  NV12  ·  gemessen 59,9\n"
              "Eingang: 1920 × 1080i · 59,94 Hz\n"
              "BT.709 · begrenzt · SDR\n"
              "Ton: HD60 X Audio · Puffer 20 ms (Ziel 22) · Korrektur −35 ppm · 85 %\n"
              "angezeigt: 59,9 Bilder/s  ·  Monitor: 60 Hz\n"
              "Verzögerung durch dieses Programm: 12,3 ms");
    // The input is the same, so only the words and the decimal sign may differ from the German
    // panel.
    set_english(true);
    EXPECT_EQ(info_panel_text(full_panel()),
              "HD60 X\n"
              "1920 × 1080  ·  59.94 Hz  ·  NV12  ·  measured 59.9\n"
              "Input: 1920 × 1080i · 59.94 Hz\n"
              "BT.709 · begrenzt · SDR\n"
              "Sound: HD60 X Audio · buffer 20 ms (target 22) · correction −35 ppm · 85 %\n"
              "shown: 59.9 fps  ·  Display: 60 Hz\n"
              "Delay added by this program: 12.3 ms");

    // The item itself: normal font, top left, after the status item.
    OverlayInputs in = full_panel();
    // Busy shows its message even with fresh frames, so the status item and the panel are on
    // screen together.
    in.status.state = {Kind::Busy, ""};
    const std::vector<OverlayItem> items = build_overlay_items(in);
    ASSERT_EQ(items.size(), 2u);
    EXPECT_EQ(items[0].placement, Placement::Centre);
    // The wording was checked above; this compares font, opacity and place.
    EXPECT_EQ(items[1], (OverlayItem{info_panel_text(in), 1.0f, false, Placement::TopLeft}));
    in.info = false;
    EXPECT_EQ(build_overlay_items(in).size(), 1u);
}

// The device is present and nothing else optional is set, so the panel is the name, one mode line
// and the sound line. The second half removes the device and the mode to leave the input line on
// its own.
TEST_F(OverlayText, InfoPanelModeAndInputLines) {
    struct Case {
        Guid subtype;
        std::uint32_t w, h, num, den;
        bool converted;
        double measured;
        bool english;
        const char* want;
    };
    // Two decimals for the nominal rate, one for the measured one: 29.96 becomes 30.0. 12.25 is an
    // exact tie in binary and goes to the even digit, 12.2. A measured rate of 0 is still printed,
    // and a conversion is noted after the format's name.
    const Case cases[] = {
        {subtype_mjpg, 1920, 1080, 30, 1, true, 29.96, false,
         "1920 × 1080  ·  30,00 Hz  ·  MJPEG (umgewandelt)  ·  gemessen 30,0"},
        {subtype_mjpg, 1920, 1080, 30, 1, true, 29.96, true,
         "1920 × 1080  ·  30.00 Hz  ·  MJPEG (converted)  ·  measured 30.0"},
        {subtype_p010, 3840, 2160, 60000, 1001, false, 0, false, "3840 × 2160  ·  59,94 Hz  ·  P010  ·  gemessen 0,0"},
        // No frame rate on the type: 0.
        {subtype_yuy2, 720, 480, 0, 0, false, 12.25, true, "720 × 480  ·  0.00 Hz  ·  YUY2  ·  measured 12.2"},
    };
    for (const Case& c : cases) {
        set_english(c.english);
        OverlayInputs in = inputs_of(Kind::Running, true);
        in.info = true;
        NativeType t;
        t.subtype = c.subtype;
        t.width = c.w;
        t.height = c.h;
        t.rate_num = c.num;
        t.rate_den = c.den;
        in.status.chosen = t;
        in.status.converted = c.converted;
        in.status.measured_rate = c.measured;
        in.audio_state = {AudioState::Kind::Off, ""};
        const std::string sound = c.english ? "Sound: off" : "Ton: aus";
        EXPECT_EQ(info_panel_text(in), "USB Video\n" + std::string(c.want) + "\n" + sound);
    }

    struct InputCase {
        Signal signal;
        bool english;
        const char* want;
    };
    // The letter after the height follows the interlaced flag, i or p, and the rate always has two
    // decimals, as in 50.00.
    const InputCase inputs[] = {
        {{1920, 1080, 59.94005994, true}, false, "Eingang: 1920 × 1080i · 59,94 Hz"},
        {{1920, 1080, 59.94005994, true}, true, "Input: 1920 × 1080i · 59.94 Hz"},
        {{3840, 2160, 50.0, false}, true, "Input: 3840 × 2160p · 50.00 Hz"},
    };
    for (const InputCase& c : inputs) {
        set_english(c.english);
        OverlayInputs in = inputs_of(Kind::Running, true);
        // Without a device and a user's name the name line is left out entirely rather than left
        // blank, so the panel starts with the input line.
        in.status.device.reset();
        in.status.signal = c.signal;
        in.audio_state = {AudioState::Kind::Starting, ""};
        EXPECT_EQ(info_panel_text(in), std::string(c.want) + (c.english ? "\nSound: …" : "\nTon: …"));
    }
}

// Only the Running state shows source, levels and volume. The others have a fixed text, and Failed
// adds its code but not the source, even though one is set.
TEST_F(OverlayText, InfoPanelSoundLine) {
    struct Case {
        AudioState state;
        std::optional<std::string> source;
        bool muted;
        float volume;
        bool english;
        const char* want;
    };
    // The volume is rounded to whole percent, 0.555 to 56 %. Muting replaces the percentage with
    // words, while a volume of 0 that is not muted stays 0 %.
    const Case cases[] = {
        {{AudioState::Kind::Starting, ""}, std::nullopt, false, 1, false, "Ton: …"},
        {{AudioState::Kind::Starting, ""}, std::nullopt, false, 1, true, "Sound: …"},
        {{AudioState::Kind::Running, ""},
         "Line In",
         false,
         1.0f,
         false,
         "Ton: Line In · Puffer 10 ms (Ziel 22) · Korrektur +8 ppm · 100 %"},
        {{AudioState::Kind::Running, ""},
         "Line In",
         false,
         0.0f,
         true,
         "Sound: Line In · buffer 10 ms (target 22) · correction +8 ppm · 0 %"},
        {{AudioState::Kind::Running, ""},
         "Line In",
         false,
         0.555f,
         true,
         "Sound: Line In · buffer 10 ms (target 22) · correction +8 ppm · 56 %"},
        {{AudioState::Kind::Running, ""},
         "Line In",
         true,
         0.5f,
         false,
         "Ton: Line In · Puffer 10 ms (Ziel 22) · Korrektur +8 ppm · Ton aus"},
        {{AudioState::Kind::Running, ""},
         "Line In",
         true,
         0.5f,
         true,
         "Sound: Line In · buffer 10 ms (target 22) · correction +8 ppm · Sound off"},
        // No source recorded: the name is empty.
        {{AudioState::Kind::Running, ""},
         std::nullopt,
         false,
         0.5f,
         true,
         "Sound:  · buffer 10 ms (target 22) · correction +8 ppm · 50 %"},
        {{AudioState::Kind::NoMatch, ""}, std::nullopt, false, 1, false, "Ton: keine passende Tonquelle – im Menü wählen"},
        {{AudioState::Kind::NoMatch, ""}, std::nullopt, false, 1, true, "Sound: no matching sound source – pick one in the menu"},
        {{AudioState::Kind::Off, ""}, std::nullopt, false, 1, false, "Ton: aus"},
        {{AudioState::Kind::Off, ""}, std::nullopt, false, 1, true, "Sound: off"},
        {{AudioState::Kind::Failed, "0x80004001"}, "Line In", false, 1, false, "Ton: Fehler 0x80004001"},
        {{AudioState::Kind::Failed, "0x80004001"}, "Line In", false, 1, true, "Sound: error 0x80004001"},
    };
    for (const Case& c : cases) {
        set_english(c.english);
        OverlayInputs in = inputs_of(Kind::Running, true);
        in.status.device.reset();
        in.audio_state = c.state;
        in.audio_source_name = c.source;
        // Set for every row, so the rows that are not running also show that stale figures are not
        // printed. 9.6 becomes 10 ms and 7.5 becomes +8 ppm.
        in.audio_levels = AudioLevels{9.6f, 22.0f, 7.5f};
        in.muted = c.muted;
        in.volume = c.volume;
        EXPECT_EQ(info_panel_text(in), c.want);
    }
}

// The pass-through's figures on the sound line, as the other figures are
// written (German decimal comma, whole milliseconds); the correction with
// its sign; before the stream's first packet there are none.
TEST_F(OverlayText, InfoPanelSoundLevelFigures) {
    struct Case {
        std::optional<AudioLevels> levels;
        bool english;
        const char* want;  // between the source and the volume
    };
    // Without levels one ellipsis stands for buffer, target and correction together. Each figure
    // is rounded on its own: 21.5 gives 22 but 21.4 gives 21. The sign is decided after rounding,
    // so -0.4 gives a plain 0, and -1000 has no thousands separator.
    const Case cases[] = {
        {std::nullopt, false, "Puffer …"},
        {std::nullopt, true, "buffer …"},
        {AudioLevels{21.5f, 22.0f, 35.4f}, false, "Puffer 22 ms (Ziel 22) · Korrektur +35 ppm"},
        {AudioLevels{21.4f, 22.0f, 35.6f}, true, "buffer 21 ms (target 22) · correction +36 ppm"},
        {AudioLevels{30.0f, 8.0f, -120.4f}, false, "Puffer 30 ms (Ziel 8) · Korrektur −120 ppm"},
        {AudioLevels{30.0f, 8.0f, -1000.0f}, true, "buffer 30 ms (target 8) · correction −1000 ppm"},
        // What rounds to no correction has no sign.
        {AudioLevels{0.0f, 40.0f, -0.4f}, false, "Puffer 0 ms (Ziel 40) · Korrektur 0 ppm"},
        {AudioLevels{0.0f, 40.0f, 0.4f}, true, "buffer 0 ms (target 40) · correction 0 ppm"},
    };
    for (const Case& c : cases) {
        set_english(c.english);
        OverlayInputs in = inputs_of(Kind::Running, true);
        in.status.device.reset();
        in.audio_state = {AudioState::Kind::Running, ""};
        in.audio_source_name = "Line In";
        in.audio_levels = c.levels;
        in.volume = 1.0f;
        // The sound line is the whole panel here, as there is no device, mode, signal or
        // statistics.
        EXPECT_EQ(info_panel_text(in),
                  std::string(c.english ? "Sound: Line In · " : "Ton: Line In · ") + c.want + " · 100 %");
    }
}

TEST_F(OverlayText, InfoPanelStatisticsLines) {
    struct Case {
        float shown;
        double refresh;
        float latency;
        bool english;
        const char* want;  // after the sound line
        float screen = 0;  // arrival -> the refresh that showed it; 0: no statistics
    };
    // A value of 0 means not known yet and drops that figure, and the line with it if nothing else
    // is on it. Frame rate and display share a line and the separator appears only with both. The
    // latencies 3.25 and 16.75 are exact ties and go to the even digit: 3.2 and 16.8.
    const Case cases[] = {
        {0, 0, 0, false, ""},
        {59.94f, 0, 0, false, "\nangezeigt: 59,9 Bilder/s"},
        {0, 144, 0, true, "\nDisplay: 144 Hz"},
        {30, 59.94, 0, true, "\nshown: 30.0 fps  ·  Display: 60 Hz"},
        {0, 0, 3.25f, false, "\nVerzögerung durch dieses Programm: 3,2 ms"},
        {0, 60, 16.75f, true, "\nDisplay: 60 Hz\nDelay added by this program: 16.8 ms"},
        {0, 0, 0.6f, true, "\nDelay added by this program: 0.6 ms · to the screen: 17.4 ms", 17.4f},
        {0, 0, 0.6f, false, "\nVerzögerung durch dieses Programm: 0,6 ms · bis zum Bildschirm: 17,4 ms", 17.4f},
    };
    for (const Case& c : cases) {
        set_english(c.english);
        OverlayInputs in = inputs_of(Kind::Running, true);
        in.status.device.reset();
        in.audio_state = {AudioState::Kind::Off, ""};
        in.shown_fps = c.shown;
        in.refresh_hz = c.refresh;
        in.latency_ms = c.latency;
        // Rows that leave the last member out get 0 from its default, so they expect no screen
        // figure.
        in.screen_latency_ms = c.screen;
        EXPECT_EQ(info_panel_text(in), std::string(c.english ? "Sound: off" : "Ton: aus") + c.want);
    }
}

// A toast is fully visible for 1400 ms and then fades evenly over 400 ms: at 1500 ms (1800 - 1500)
// / 400 = 0.75 is left. A negative age, a toast stamped slightly after the drawing's time, counts
// as new.
TEST_F(OverlayText, ToastFadesAndExpires) {
    struct Case {
        Clock::duration age;
        float opacity;
    };
    const Case cases[] = {
        {-5ms, 1.0f}, {0ms, 1.0f}, {1400ms, 1.0f}, {1500ms, 0.75f}, {1600ms, 0.5f}, {1700ms, 0.25f}, {1800ms, 0.0f},
    };
    for (const Case& c : cases) EXPECT_FLOAT_EQ(toast_opacity(c.age), c.opacity) << c.age.count();

    EXPECT_FALSE(toast_expired(t0, t0 + 1799ms));
    // The limit itself counts as expired, matching the opacity of 0 at that age, so no invisible
    // item is kept.
    EXPECT_TRUE(toast_expired(t0, t0 + 1800ms));
    EXPECT_TRUE(toast_expired(t0, t0 + 5s));

    set_english(false);
    OverlayInputs in = inputs_of(Kind::Running, true);
    in.toast_text = "Lautstärke 85 %";
    // An age of 1600 ms, halfway through the fade, hence the 0.5 expected below.
    in.toast_since = t0 - 1600ms;
    EXPECT_EQ(build_overlay_items(in), std::vector<OverlayItem>{bottom("Lautstärke 85 %", 0.5f)});
    // The toast takes the bottom place from the hint.
    in.hint_until = t0 + 3s;
    EXPECT_EQ(build_overlay_items(in), std::vector<OverlayItem>{bottom("Lautstärke 85 %", 0.5f)});
    // At 1.8 s it is gone (the loop clears it): the hint has the place again.
    in.toast_since = t0 - 1800ms;
    const std::vector<OverlayItem> items = build_overlay_items(in);
    ASSERT_EQ(items.size(), 1u);
    // Compares bytes, not characters. The first 12 are plain ASCII, so the cut can't fall inside
    // an umlaut.
    EXPECT_EQ(items[0].text.substr(0, 12), "Rechtsklick:");
    in.hint_until = t0;
    // The expired toast is still set in the inputs and the hint has run out, and neither leaves an
    // entry behind.
    EXPECT_TRUE(build_overlay_items(in).empty());
}

// The hint fades over its last 500 ms: with 200 ms left the opacity is 200 / 500 = 0.4, and above
// that span it stays at 1. When no time is left there is no item at all.
TEST_F(OverlayText, StartHint) {
    const char* de = "Rechtsklick: Menü und Einstellungen  ·  Doppelklick: Vollbild  ·  Mausrad: Lautstärke";
    const char* en = "Right-click: menu and settings  ·  Double-click: full screen  ·  Wheel: volume";
    struct Case {
        Clock::duration left;
        bool english;
        std::optional<OverlayItem> want;
    };
    const Case cases[] = {
        {7s, false, bottom(de)},         {7s, true, bottom(en)},    {500ms, true, bottom(en, 1.0f)},
        {200ms, true, bottom(en, 0.4f)}, {0ms, true, std::nullopt}, {-1s, true, std::nullopt},
    };
    for (const Case& c : cases) {
        set_english(c.english);
        OverlayInputs in = inputs_of(Kind::Running, true);
        in.hint_until = t0 + c.left;
        const std::optional<OverlayItem> got = toast_or_hint_item(in);
        ASSERT_EQ(got.has_value(), c.want.has_value()) << c.left.count();
        // The fields are compared one by one because the opacity is calculated and needs a float
        // tolerance, which comparing whole items would not give.
        if (got) {
            EXPECT_EQ(got->text, c.want->text);
            EXPECT_FLOAT_EQ(got->opacity, c.want->opacity);
            EXPECT_EQ(got->placement, Placement::Bottom);
            EXPECT_FALSE(got->emphasised);
        }
    }
    EXPECT_FLOAT_EQ(hint_opacity(200ms), 0.4f);
}

// The order of the list is the order of drawing: status message, info panel, then toast or hint.
// All three can be present at once since each has its own place.
TEST_F(OverlayText, NoCardWithHintAndPanelInDrawingOrder) {
    set_english(false);
    OverlayInputs in = inputs_of(Kind::NoDevice, false);
    in.status.device.reset();
    in.info = true;
    in.audio_state = {AudioState::Kind::NoMatch, ""};
    in.hint_until = t0 + 6s;
    const std::vector<OverlayItem> items = build_overlay_items(in);
    ASSERT_EQ(items.size(), 3u);
    EXPECT_EQ(items[0].placement, Placement::Centre);
    EXPECT_TRUE(items[0].emphasised);
    // 29 bytes reach just to the full stop of the first line, before the line break and the
    // umlauts of the second.
    EXPECT_EQ(items[0].text.substr(0, 29), "Keine Capture-Karte gefunden.");
    EXPECT_EQ(items[1].placement, Placement::TopLeft);
    EXPECT_EQ(items[1].text, "Ton: keine passende Tonquelle – im Menü wählen");
    EXPECT_EQ(items[2].placement, Placement::Bottom);
    EXPECT_EQ(items[2].text.substr(0, 12), "Rechtsklick:");
}

// --- layout

// A text of `chars` glyphs 7 px wide and 17 px high lines, wrapped at the
// layout width; records the widths it was asked for.
struct FakeText {
    // The layout tests pass this object by name and read widths afterwards, so layout_overlay_item
    // has to call this very object and not a copy. left and top are offsets reported with the
    // measured text.
    int chars;
    float left = 0, top = 0;
    std::vector<float> widths;
    int fail_at = -1;  // call index that fails

    std::optional<TextExtent> operator()(float max_width) {
        // Recorded before the failure check, so a failing call is counted as well.
        widths.push_back(max_width);
        // Call indexes start at 0, so the default of -1 never matches and nothing fails.
        if (static_cast<int>(widths.size()) - 1 == fail_at) return std::nullopt;
        // At least one glyph a line, which avoids a division by zero for widths under 7 px. The
        // next line rounds the number of lines up.
        const int per_line = std::max(1, static_cast<int>(max_width / 7));
        const int lines = (chars + per_line - 1) / per_line;
        // The 0.4 makes the width fractional, as real measurements are: 20 glyphs give 139.6.
        // Without it the rounding up for the second pass would go unnoticed.
        const float w = 7.0f * static_cast<float>(std::min(chars, per_line)) - 0.4f;
        return TextExtent{left, top, w, 17.0f * static_cast<float>(lines)};
    }
};

TEST(OverlayLayout, ScaleAndSizes) {
    struct Case {
        std::uint32_t dpi;
        float scale;
    };
    // The scale is the DPI divided by 96, but at least 0.5. 24 DPI would give 0.25 and is raised,
    // and so is 0.
    const Case cases[] = {{96, 1.0f}, {120, 1.25f}, {144, 1.5f}, {192, 2.0f}, {48, 0.5f}, {24, 0.5f}, {0, 0.5f}};
    for (const Case& c : cases) EXPECT_FLOAT_EQ(overlay_scale(c.dpi), c.scale) << c.dpi;
    EXPECT_FLOAT_EQ(overlay_font_size(false, overlay_scale(96)), 14.0f);
    EXPECT_FLOAT_EQ(overlay_font_size(true, overlay_scale(96)), 20.0f);
    // At 200 % the normal font is 28 px.
    EXPECT_FLOAT_EQ(overlay_font_size(false, overlay_scale(192)), 28.0f);
    EXPECT_FLOAT_EQ(overlay_font_size(true, overlay_scale(192)), 40.0f);
}

// At 96 DPI the first pass gets 1280 - 2 * 16 - 2 * 10 = 1228. The box is the text plus the inner
// space on both sides, 139.6 + 20 = 159.6 by 17 + 20 = 37, and centred at (1280 - 159.6) / 2 =
// 560.2. At the bottom the gap is twice the margin: 720 - 32 - 37 = 651.
TEST(OverlayLayout, BoxesAtEveryPlacement) {
    struct Case {
        Placement placement;
        std::uint32_t dpi;
        float w, h;
        // In order: x, y, width, height, corner radius, then the origin of the text. The text
        // origin is rounded to whole pixels while the box may stay fractional: 341.5 + 10 = 351.5
        // becomes 352.
        OverlayBox want;
        std::vector<float> widths;
    };
    // 20 glyphs: 139.6 px wide, one line of 17 px; the second pass asks for 140.
    const Case cases[] = {
        // 96 DPI: margin 16, inner 10, radius 8.
        {Placement::TopLeft, 96, 1280, 720, {16, 16, 159.6f, 37, 8, 26, 26}, {1228, 140}},
        {Placement::Centre, 96, 1280, 720, {560.2f, 341.5f, 159.6f, 37, 8, 570, 352}, {1228, 140}},
        {Placement::Bottom, 96, 1280, 720, {560.2f, 651, 159.6f, 37, 8, 570, 661}, {1228, 140}},
        // 192 DPI: margin 32, inner 20, radius 16.
        {Placement::TopLeft, 192, 1280, 720, {32, 32, 179.6f, 57, 16, 52, 52}, {1176, 140}},
        {Placement::Bottom, 192, 1280, 720, {550.2f, 599, 179.6f, 57, 16, 570, 619}, {1176, 140}},
    };
    for (const Case& c : cases) {
        FakeText text{20};
        const std::optional<OverlayBox> box = layout_overlay_item(c.placement, c.w, c.h, overlay_scale(c.dpi), text);
        ASSERT_TRUE(box);
        SCOPED_TRACE(testing::Message() << int(c.placement) << " at " << c.dpi);
        EXPECT_FLOAT_EQ(box->x, c.want.x);
        EXPECT_FLOAT_EQ(box->y, c.want.y);
        EXPECT_FLOAT_EQ(box->width, c.want.width);
        EXPECT_FLOAT_EQ(box->height, c.want.height);
        EXPECT_FLOAT_EQ(box->radius, c.want.radius);
        EXPECT_FLOAT_EQ(box->text_x, c.want.text_x);
        EXPECT_FLOAT_EQ(box->text_y, c.want.text_y);
        // Exactly two measurements: one with all the room there is, one with the measured width
        // rounded up. The second lets the text sit in a layout that fits it closely.
        EXPECT_EQ(text.widths, c.widths);
    }
}

TEST(OverlayLayout, NarrowWindowKeepsTheLeastWidth) {
    // 60 - 32 - 20 leaves 8 px, and at scale 2 the result would even be negative; both are raised
    // to 50. The last case, 1280 - 16 - 10 = 1254, is above the limit and stays.
    EXPECT_FLOAT_EQ(first_layout_width(60, 1), 50);
    EXPECT_FLOAT_EQ(first_layout_width(60, 2), 50);
    EXPECT_FLOAT_EQ(first_layout_width(1, 0.5f), 50);
    EXPECT_FLOAT_EQ(first_layout_width(1280, 0.5f), 1254);
    // In a 60 px window the text wraps at 50 px: 7 glyphs a line.
    FakeText text{20};
    const std::optional<OverlayBox> box = layout_overlay_item(Placement::Centre, 60, 200, 1.0f, text);
    ASSERT_TRUE(box);
    // 50 / 7 gives 7 glyphs a line and so 3 lines, 7 * 7 - 0.4 = 48.6 px wide. Rounded up to 49
    // the second pass still holds 7 glyphs; rounded down to 48 it would hold 6 and wrap
    // differently.
    EXPECT_EQ(text.widths, (std::vector<float>{50, 49}));
    EXPECT_FLOAT_EQ(box->width, 48.6f + 20);
    EXPECT_FLOAT_EQ(box->height, 3 * 17 + 20);
    EXPECT_FLOAT_EQ(box->x, (60 - 68.6f) / 2);  // wider than the window: centred, overhanging
}

TEST(OverlayLayout, SecondPassWidthAndTextOrigin) {
    // Rounded up to whole pixels and never below 1. Zero, negative and not-a-number widths all end
    // at 1, so the second pass always gets a usable width.
    EXPECT_FLOAT_EQ(second_layout_width(139.01f), 140);
    EXPECT_FLOAT_EQ(second_layout_width(140), 140);
    EXPECT_FLOAT_EQ(second_layout_width(0), 1);
    EXPECT_FLOAT_EQ(second_layout_width(0.3f), 1);
    EXPECT_FLOAT_EQ(second_layout_width(-4), 1);
    EXPECT_FLOAT_EQ(second_layout_width(std::nanf("")), 1);

    // The layout's own offsets are taken off, then the origin is rounded.
    struct Case {
        float left, top;
        float text_x, text_y;
    };
    // Without offsets the text starts at margin 16 + inner 10 = 26. An offset of 0.6 gives 25.4
    // and so 25, -0.6 gives 26.6 and so 27, and 3.5 gives 22.5, which rounds up to 23.
    const Case cases[] = {{0, 0, 26, 26}, {0.4f, -0.4f, 26, 26}, {0.6f, -0.6f, 25, 27}, {3.5f, 1.2f, 23, 25}};
    for (const Case& c : cases) {
        const OverlayBox b = place_overlay_box(Placement::TopLeft, 800, 600, 1.0f, {c.left, c.top, 100, 17});
        EXPECT_FLOAT_EQ(b.text_x, c.text_x) << c.left;
        EXPECT_FLOAT_EQ(b.text_y, c.text_y) << c.top;
    }
}

// Either pass may fail, and both lead to no box. The number of recorded widths shows that no
// further measurement follows a failed first one.
TEST(OverlayLayout, AFailedMeasurementDropsTheItem) {
    for (int fail_at : {0, 1}) {
        FakeText text{20};
        text.fail_at = fail_at;
        EXPECT_FALSE(layout_overlay_item(Placement::Bottom, 640, 480, 1.0f, text));
        EXPECT_EQ(text.widths.size(), static_cast<std::size_t>(fail_at + 1));
    }
}

TEST(OverlayLayout, Colours) {
    // Opacity scales the box's own alpha of 0.62, so half opacity gives 0.31. For the text it is
    // the alpha itself.
    EXPECT_EQ(overlay_box_colour(1), (Rgba{0, 0, 0, 0.62f}));
    EXPECT_FLOAT_EQ(overlay_box_colour(0.5f).a, 0.31f);
    EXPECT_EQ(overlay_text_colour(1, false), (Rgba{1, 1, 1, 1}));
    EXPECT_EQ(overlay_text_colour(0.4f, false), (Rgba{1, 1, 1, 0.4f}));
    // scRGB output: 200 nits.
    EXPECT_EQ(overlay_text_colour(1, true), (Rgba{2.5f, 2.5f, 2.5f, 1}));
    EXPECT_EQ(overlay_text_colour(0.5f, true), (Rgba{2.5f, 2.5f, 2.5f, 0.5f}));
}

// --- text formats

struct FakeFormats {
    // Plain shared pointers take the place of real text formats: null means absent, and comparing
    // pointers tells whether a format was kept or made anew. scale is the one the pair was made
    // for.
    std::shared_ptr<int> normal;
    float scale = 0;
    std::shared_ptr<int> emphasised;
};

// The tests read made after the call, so refresh_text_formats must use this object and not a copy.
// made counts attempts, including those that fail.
struct FormatMaker {
    int made = 0;
    bool fail_normal = false, fail_emphasised = false;
    std::shared_ptr<int> operator()(bool emphasised, float scale) {
        ++made;
        if (emphasised ? fail_emphasised : fail_normal) return nullptr;
        // The number tells scale and font apart: 100 and 101 at scale 1, 200 and 201 at scale 2.
        return std::make_shared<int>(static_cast<int>(scale * 100) + (emphasised ? 1 : 0));
    }
};

TEST(OverlayTextFormats, RebuiltOnlyWhenAbsentOrRescaled) {
    EXPECT_TRUE(text_formats_stale(false, 1.0f, 1.0f));
    EXPECT_FALSE(text_formats_stale(true, 1.0f, 1.0f));
    // Differences up to about 0.01 are ignored, in both directions, so tiny changes of scale don't
    // cause new formats.
    EXPECT_FALSE(text_formats_stale(true, 1.0f, 1.009f));
    EXPECT_TRUE(text_formats_stale(true, 1.0f, 1.02f));
    EXPECT_TRUE(text_formats_stale(true, 1.0f, 0.98f));

    FakeFormats pair;
    FormatMaker make;
    ASSERT_TRUE(refresh_text_formats(pair, 1.0f, make));
    EXPECT_EQ(make.made, 2);
    EXPECT_EQ(*pair.normal, 100);
    EXPECT_EQ(*pair.emphasised, 101);
    EXPECT_FLOAT_EQ(pair.scale, 1.0f);
    // Same scale, or within 0.01: kept.
    ASSERT_TRUE(refresh_text_formats(pair, 1.005f, make));
    EXPECT_EQ(make.made, 2);
    // 200 %: both made anew.
    ASSERT_TRUE(refresh_text_formats(pair, 2.0f, make));
    EXPECT_EQ(make.made, 4);
    EXPECT_EQ(*pair.normal, 200);
    EXPECT_EQ(*pair.emphasised, 201);
    // Absent (a new device, an output switch): made again at the same scale.
    pair = {};
    // The scale was reset along with the pointers, yet it is the missing formats that matter:
    // text_formats_stale is true without a pair even at an equal scale.
    ASSERT_TRUE(refresh_text_formats(pair, 2.0f, make));
    EXPECT_EQ(make.made, 6);
}

TEST(OverlayTextFormats, EitherFailingKeepsTheOldPair) {
    // Fails one of the two in turn. The other one is made successfully and still must not be
    // stored, or the pair would mix two scales.
    for (bool fail_normal : {true, false}) {
        FakeFormats pair;
        FormatMaker make;
        ASSERT_TRUE(refresh_text_formats(pair, 1.0f, make));
        const auto normal = pair.normal, emphasised = pair.emphasised;
        make.fail_normal = fail_normal;
        make.fail_emphasised = !fail_normal;
        // True means there is a usable pair, not that it was rebuilt: the overlay goes on with the
        // old size.
        EXPECT_TRUE(refresh_text_formats(pair, 1.5f, make));
        EXPECT_EQ(pair.normal, normal);
        EXPECT_EQ(pair.emphasised, emphasised);
        EXPECT_FLOAT_EQ(pair.scale, 1.0f);  // so the next drawing tries again
        make.fail_normal = make.fail_emphasised = false;
        // Works because the failed attempt left scale at 1.0; had it been set to 1.5, the pair
        // would count as current and keep the wrong size.
        EXPECT_TRUE(refresh_text_formats(pair, 1.5f, make));
        EXPECT_EQ(*pair.normal, 150);
    }
    // Without an old pair a failure leaves none: no overlay.
    FakeFormats pair;
    FormatMaker make;
    make.fail_emphasised = true;
    EXPECT_FALSE(refresh_text_formats(pair, 1.0f, make));
    // The normal format could be made here, but it is not kept without its partner.
    EXPECT_FALSE(pair.normal);
    EXPECT_FALSE(pair.emphasised);
}

}  // namespace
}  // namespace tallowmere
