/*
 * Compares the lines of a German text report about capture devices with complete expected strings,
 * including indentation and the closing newline. Each test builds its input by hand, passes it to
 * one probe function and checks the returned text, so no capture card takes part. Optional inputs
 * are tried both empty and filled, because the report tells None from Some(...). The mode label
 * depends on the chosen language, so its test selects German before it asks for a line.
 */
#include "main/probe_report.h"

#include <gtest/gtest.h>

#include <limits>

#include "base/text.h"
#include "capture/media_type.h"
#include "support/native_type.h"

namespace tallowmere {
namespace {

using test::native_type;

// Writes v with its lowest byte first, one byte at a time, so offset needs no alignment; 1920
// (0x780) becomes 80 07 00 00. The caller must keep offset + 3 inside the status block, since
// nothing is checked here.
void put_u32(MagewellStatus& s, std::size_t offset, std::uint32_t v) {
    for (std::size_t i = 0; i < 4; ++i) s[offset + i] = static_cast<std::uint8_t>(v >> (8 * i));
}


// Device names come straight from drivers: whatever they hold must stay on
// its one line and be readable back.
TEST(ProbeReport, DeviceLineQuotesAndEscapesTheNameAndGivesTheScore) {
    // The name is a std::string and not a C string because one case carries a NUL in the middle,
    // which needs an explicit length of 5.
    struct Case {
        std::string name;
        const char* line;
    };
    const Case cases[] = {
        {"Game Capture HD60 S+", "Gerät: \"Game Capture HD60 S+\" (Karte? 30)\n"},
        {"OBS Virtual Camera", "Gerät: \"OBS Virtual Camera\" (Karte? -45)\n"},
        {"", "Gerät: \"\" (Karte? 0)\n"},
        {"Elgato \"HD60\"", "Gerät: \"Elgato \\\"HD60\\\"\" (Karte? 20)\n"},
        {"C:\\Capture", "Gerät: \"C:\\\\Capture\" (Karte? 10)\n"},
        {"USB\tVideo\nzwei", "Gerät: \"USB\\tVideo\\nzwei\" (Karte? 0)\n"},
        {"a\rb", "Gerät: \"a\\rb\" (Karte? 0)\n"},
        {std::string("nul\0x", 5), "Gerät: \"nul\\0x\" (Karte? 0)\n"},
        {"\x1b[31mrot\x7f", "Gerät: \"\\u{1b}[31mrot\\u{7f}\" (Karte? 0)\n"},
        {"NEL\xC2\x85", "Gerät: \"NEL\\u{85}\" (Karte? 0)\n"},
        {"Kärtchen (Ünïcödé)", "Gerät: \"Kärtchen (Ünïcödé)\" (Karte? 0)\n"},
        {"bad\xFFutf8", "Gerät: \"bad\\x{ff}utf8\" (Karte? 0)\n"},
    };
    // The link is the same in all cases and must not show up in the line.
    for (const Case& c : cases) EXPECT_EQ(probe_device_line({c.name, "link"}), c.line) << c.name;
}

TEST(ProbeReport, LinkLineIsIndentedAndQuoted) {
    // The link holds two backslashes, a question mark and one backslash at its start. Escaping
    // doubles each of them and the C++ literal doubles them once more, hence eight and then four
    // in the expected text. The name "x" is not printed.
    EXPECT_EQ(probe_link_line({"x", "\\\\?\\usb#vid_2935&pid_0007#{e5323777}\\global"}),
              "  \"\\\\\\\\?\\\\usb#vid_2935&pid_0007#{e5323777}\\\\global\"\n");
    // An empty link still gives its pair of quotes, so the line stays recognisable.
    EXPECT_EQ(probe_link_line({"x", ""}), "  \"\"\n");
}

TEST(ProbeReport, MagewellStatusIsSixteenSignedWordsOfTheFirst64Bytes) {
    EXPECT_EQ(probe_magewell_status_line(std::nullopt), "  Magewell-Status roh: None\n");

    // Value initialisation clears the whole block, so words that are not set below print as 0.
    MagewellStatus s{};
    put_u32(s, 0, 3);            // locked
    put_u32(s, 4, 0xFFFFFFFFu);  // -1
    // Offset divided by four gives the position in the list: byte 12 is word 3 and byte 16 is word
    // 4.
    put_u32(s, 12, 1920);
    put_u32(s, 16, 1080);
    // This is the lowest byte of word 7, and the duration written at byte 29 fills the three above
    // it. The word is therefore 166667 * 256 + 1 = 42666753, and the duration's top byte, 0, falls
    // into word 8.
    s[28] = 1;                                                // interlaced
    put_u32(s, 29, 166667);                                   // unaligned frame duration: spans words 7 and 8
    put_u32(s, 60, 0x80000000u);                              // the most negative word
    for (std::size_t i = 64; i < s.size(); ++i) s[i] = 0x7F;  // past the 16 words: not printed
    // Word 7 = bytes 28..31 = 01 0B 8B 02, word 8 = bytes 32..35 = 00 00 00 00.
    EXPECT_EQ(probe_magewell_status_line(s),
              "  Magewell-Status roh: Some([3, -1, 0, 1920, 1080, 0, 0, 42666753, 0, 0, 0, 0, 0, 0, 0, "
              "-2147483648])\n");

    // A block of zeros is still a status and prints as Some with sixteen zeros; only nullopt gives
    // None.
    MagewellStatus zero{};
    EXPECT_EQ(probe_magewell_status_line(zero),
              "  Magewell-Status roh: Some([0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0])\n");
}

TEST(ProbeReport, SignalLinesAndFloatForms) {
    struct Case {
        std::optional<Signal> signal;
        const char* line;
    };
    // A whole rate keeps its ".0", and a fractional one gets as many digits as it takes to name
    // that exact double: 59.94 needs four, the quotient 10000000 / 166833 needs seventeen.
    const Case cases[] = {
        {std::nullopt, "  Magewell-Signal: None\n"},
        {Signal{1920, 1080, 60.0, false},
         "  Magewell-Signal: Some(Signal { width: 1920, height: 1080, fps: 60.0, interlaced: false })\n"},
        {Signal{1280, 720, 59.94, true},
         "  Magewell-Signal: Some(Signal { width: 1280, height: 720, fps: 59.94, interlaced: true })\n"},
        {Signal{4096, 2160, 10000000.0 / 166833.0, false},
         "  Magewell-Signal: Some(Signal { width: 4096, height: 2160, fps: 59.940179700658746, interlaced: false "
         "})\n"},
        // The extremes stay in plain decimal form, never an exponent.
        {Signal{64, 64, 1e21, false},
         "  Magewell-Signal: Some(Signal { width: 64, height: 64, fps: 1000000000000000000000.0, interlaced: false "
         "})\n"},
        {Signal{4294967295u, 0, 0.0, false},
         "  Magewell-Signal: Some(Signal { width: 4294967295, height: 0, fps: 0.0, interlaced: false })\n"},
    };
    for (const Case& c : cases) EXPECT_EQ(probe_magewell_signal_line(c.signal), c.line);

    // The smallest subnormal: 323 zeros after the point, then its one digit.
    const std::string tiny = probe_magewell_signal_line(Signal{64, 64, 5e-324, false});
    EXPECT_EQ(tiny, "  Magewell-Signal: Some(Signal { width: 64, height: 64, fps: 0." + std::string(323, '0') +
                        "5, interlaced: false })\n");
}

TEST(ProbeReport, ChoiceAndSoundSourceLines) {
    EXPECT_EQ(probe_choice_line(std::nullopt), "Automatisch gewählt: None\n");
    // Only the name is shown, quoted and escaped as in the device line; the link "l" is left out.
    EXPECT_EQ(probe_choice_line(VideoDevice{"Game Capture HD60 X", "l"}),
              "Automatisch gewählt: Some(\"Game Capture HD60 X\")\n");
    EXPECT_EQ(probe_choice_line(VideoDevice{"a\"b\\c", "l"}), "Automatisch gewählt: Some(\"a\\\"b\\\\c\")\n");

    // The plain list shows the endpoint names as they are; the match is quoted.
    EXPECT_EQ(probe_sound_source_line({"id", "Digital Audio Interface (Cam Link 4K)"}),
              "Tonquelle: Digital Audio Interface (Cam Link 4K)\n");
    // Quotes inside the name stay unescaped here, unlike in the lines that wrap the name in
    // Some("...").
    EXPECT_EQ(probe_sound_source_line({"id", "Mikrofon \"X\""}), "Tonquelle: Mikrofon \"X\"\n");
    EXPECT_EQ(probe_sound_source_line({"id", ""}), "Tonquelle: \n");
    EXPECT_EQ(probe_matching_source_line(std::nullopt), "Passende Tonquelle: None\n");
    EXPECT_EQ(probe_matching_source_line(AudioEndpoint{"id", "Digital Audio Interface (Cam Link 4K)"}),
              "Passende Tonquelle: Some(\"Digital Audio Interface (Cam Link 4K)\")\n");
    EXPECT_EQ(probe_matching_source_line(AudioEndpoint{"id", "Kopfhörer\t2"}),
              "Passende Tonquelle: Some(\"Kopfhörer\\t2\")\n");
}

TEST(ProbeReport, FirstFrameLine) {
    // The colour is left untouched, so the expected ColorInfo also pins the defaults of a new
    // frame: Bt709, limited range, Sdr, interlacing unknown and square pixels.
    Frame f;
    f.format = PixelFormat::Nv12;
    f.width = 1920;
    f.height = 1080;
    // Nv12 stores 12 bits per pixel, so 1920 * 1080 * 3 / 2 = 3110400 bytes.
    f.pixels.resize(1920 * 1080 * 3 / 2);
    EXPECT_EQ(probe_first_frame_line(f),
              "Erstes Bild: Nv12 1920x1080, 3110400 Bytes, Farbe ColorInfo { matrix: Bt709, full_range: false, "
              "hdr: Sdr, interlaced: None, pixel_aspect: (1, 1) }\n");

    f.format = PixelFormat::P010;
    f.width = 3840;
    f.height = 2160;
    // Emptying the buffer while the size says 3840x2160 shows that the byte count is taken from
    // the buffer and not calculated from format and size.
    f.pixels.assign(0, 0);
    // The fourth value is an optional bool: a known false prints as Some(false), which differs
    // from the None of an unset one.
    f.colour = ColorInfo{Matrix::Bt2020, true, Transfer::Pq, false, {10, 11}};
    EXPECT_EQ(probe_first_frame_line(f),
              "Erstes Bild: P010 3840x2160, 0 Bytes, Farbe ColorInfo { matrix: Bt2020, full_range: true, "
              "hdr: Pq, interlaced: Some(false), pixel_aspect: (10, 11) }\n");

    const struct {
        PixelFormat format;
        const char* name;
    } formats[] = {{PixelFormat::Yuy2, "Yuy2"}, {PixelFormat::Uyvy, "Uyvy"}, {PixelFormat::Bgra, "Bgra"}};
    for (const auto& c : formats) {
        Frame g;
        g.format = c.format;
        g.width = 2;
        g.height = 1;
        g.pixels.resize(4);
        // Covers the third form of the optional, Some(true), for each of the remaining formats.
        g.colour.interlaced = true;
        EXPECT_EQ(probe_first_frame_line(g), std::string("Erstes Bild: ") + c.name +
                                                 " 2x1, 4 Bytes, Farbe ColorInfo { matrix: Bt709, full_range: "
                                                 "false, hdr: Sdr, interlaced: Some(true), pixel_aspect: (1, 1) }\n");
    }
}

TEST(ProbeReport, EveryCaptureStateForm) {
    using K = CaptureState::Kind;
    struct Case {
        CaptureState state;
        const char* line;
    };
    // States without a detail print their bare name. Failed adds its text in quotes, escaped like
    // a device name, whether it is an error code, a word or a subtype.
    const Case cases[] = {
        {{K::Starting, ""}, "Zustand: Starting\n"},
        {{K::NoDevice, ""}, "Zustand: NoDevice\n"},
        {{K::Opening, ""}, "Zustand: Opening\n"},
        {{K::Running, ""}, "Zustand: Running\n"},
        {{K::Busy, ""}, "Zustand: Busy\n"},
        {CaptureState::failed("0x80004005"), "Zustand: Failed(\"0x80004005\")\n"},
        {CaptureState::failed("kein Format"), "Zustand: Failed(\"kein Format\")\n"},
        {CaptureState::failed("Format"), "Zustand: Failed(\"Format\")\n"},
        {CaptureState::failed("MJPEG"), "Zustand: Failed(\"MJPEG\")\n"},
        // A FOURCC subtype name is any four printable characters.
        {CaptureState::failed("a\"b\\"), "Zustand: Failed(\"a\\\"b\\\\\")\n"},
    };
    for (const Case& c : cases) EXPECT_EQ(probe_state_line(c.state), c.line);
}

TEST(ProbeReport, FormatLineWithModeLabelInGermanAndMeasuredRateWithAPoint) {
    // Has to come before the first line is built, because the mode label follows the language:
    // German writes 59,94 Hz with a comma. The measured rate and the signal keep the point either
    // way.
    set_english(false);
    CaptureStatus st;
    EXPECT_EQ(probe_format_line(st), std::nullopt);  // no media type in use: no line

    st.modes = {native_type(subtype_nv12, 1920, 1080, 60, 1), native_type(subtype_yuy2, 1280, 720, 30, 1),
                native_type(subtype_mjpg, 640, 480, 30, 1)};
    st.chosen = st.modes[0];
    // Two decimals are printed, so 59.996 rounds up to 60.00.
    st.measured_rate = 59.996;
    EXPECT_EQ(probe_format_line(st),
              "Format: 1920 × 1080  ·  60 Hz  ·  NV12 (3 Formate angeboten), Signal None, gemessen 60.00 fps\n");

    // 60000 / 1001 is 59.94005..., shown as 59,94, and the last argument adds "HDR" to the label.
    // The list of modes is still the one from above, hence 3 offered formats although this type is
    // not among them.
    st.chosen = native_type(subtype_p010, 3840, 2160, 60000, 1001, true);
    st.signal = Signal{3840, 2160, 59.94, false};
    st.measured_rate = 59.94;
    EXPECT_EQ(probe_format_line(st),
              "Format: 3840 × 2160  ·  59,94 Hz  ·  P010 HDR (3 Formate angeboten), Signal Some(Signal { width: "
              "3840, height: 2160, fps: 59.94, interlaced: false }), gemessen 59.94 fps\n");

    // A chosen type the card no longer lists (a rewritten Magewell size) still
    // gets its line; the rate has not been measured yet.
    st.modes.clear();
    st.chosen = native_type(subtype_nv12, 1280, 720, 50, 1);
    st.signal.reset();
    st.measured_rate = 0;
    EXPECT_EQ(probe_format_line(st),
              "Format: 1280 × 720  ·  50 Hz  ·  NV12 (0 Formate angeboten), Signal None, gemessen 0.00 fps\n");
}

TEST(ProbeReport, PixelFormatsSortedByByteValueEachOnce) {
    struct Case {
        std::vector<NativeType> offered;
        const char* line;
    };
    // An empty list leaves the prefix with its trailing space. Sizes and rates play no part, so
    // 1x1 at 0/0 will do. The last case includes a Guid without a known name, which prints as "?",
    // and a FOURCC without a special name, which prints as its own four characters.
    const Case cases[] = {
        {{}, "Pixelformate der Karte: \n"},
        // One format at many sizes is named once.
        {{native_type(subtype_nv12, 1920, 1080, 60, 1), native_type(subtype_nv12, 1280, 720, 60, 1),
          native_type(subtype_nv12, 640, 480, 30, 1)},
         "Pixelformate der Karte: NV12\n"},
        {{native_type(subtype_yuy2, 1, 1, 0, 0), native_type(subtype_mjpg, 1, 1, 0, 0),
          native_type(subtype_rgb32, 1, 1, 0, 0), native_type(subtype_nv12, 1, 1, 0, 0),
          native_type(subtype_yuy2, 2, 2, 0, 0)},
         "Pixelformate der Karte: MJPEG, NV12, RGB32, YUY2\n"},
        // Byte order: '.' < 'E', digits < '?' < upper case < lower case.
        {{native_type(subtype_v210, 1, 1, 0, 0), native_type(subtype_hevc, 1, 1, 0, 0),
          native_type(subtype_h264, 1, 1, 0, 0), native_type(Guid{0x12345678, 1, 2, {}}, 1, 1, 0, 0),
          native_type(video_subtype(fourcc('1', '2', '3', '4')), 1, 1, 0, 0), native_type(subtype_argb32, 1, 1, 0, 0)},
         "Pixelformate der Karte: 1234, ?, ARGB32, H.264, HEVC, v210\n"},
    };
    for (const Case& c : cases) EXPECT_EQ(probe_pixel_formats_line(c.offered), c.line);
}

TEST(ProbeReport, IntervalStatisticsTakeTheUpperMiddle) {
    struct Case {
        std::vector<double> intervals;
        IntervalStats stats;
    };
    // The stats are minimum, median and maximum of the sorted intervals, the median being the
    // element at index n / 2. For 4, 1, 3, 2 the sorted list is 1, 2, 3, 4 and index 2 gives 3;
    // the two middle values are not averaged.
    const Case cases[] = {
        {{16.67}, {16.67, 16.67, 16.67}},        {{10.0, 30.0}, {10.0, 30.0, 30.0}},
        {{30.0, 10.0}, {10.0, 30.0, 30.0}},      {{5.0, 1.0, 3.0}, {1.0, 3.0, 5.0}},
        {{4.0, 1.0, 3.0, 2.0}, {1.0, 3.0, 4.0}}, {{2.0, 2.0, 1.0, 9.0, 2.0}, {1.0, 2.0, 9.0}},
    };
    for (const Case& c : cases) EXPECT_EQ(interval_stats(c.intervals), c.stats);
    // Without intervals there is no minimum or median to name, so the result is empty instead of
    // zeros.
    EXPECT_EQ(interval_stats({}), std::nullopt);
}

TEST(ProbeReport, FramesLine) {
    struct Case {
        std::size_t frames;
        std::vector<double> intervals;
        const char* line;
    };
    // The number of frames is printed as passed in, and the statistics are left out when there are
    // no intervals, as with zero or one frame. Values are rounded to two decimals: 16.6627 gives
    // 16.66, while 16.6667 and 16.6707 both give 16.67.
    const Case cases[] = {
        {0, {}, "0 Bilder in 5 s\n"},
        {1, {}, "1 Bilder in 5 s\n"},
        {3, {10.0, 30.0}, "3 Bilder in 5 s, Abstand ms: min 10.00, Median 30.00, max 30.00\n"},
        {4,
         {1000.0 / 60.0, 1000.0 / 60.0 + 0.004, 1000.0 / 60.0 - 0.004},
         "4 Bilder in 5 s, Abstand ms: min 16.66, Median 16.67, max 16.67\n"},
        {2, {0.0}, "2 Bilder in 5 s, Abstand ms: min 0.00, Median 0.00, max 0.00\n"},
        {3, {1234.5678, 0.001}, "3 Bilder in 5 s, Abstand ms: min 0.00, Median 1234.57, max 1234.57\n"},
    };
    for (const Case& c : cases) EXPECT_EQ(probe_frames_line(c.frames, c.intervals), c.line);
}

}  // namespace
}  // namespace tallowmere
