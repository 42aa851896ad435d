/*
 * Checks how the program's settings are turned into JSON text and back. parse_settings yields
 * either a complete Settings value or nothing, render_settings writes one fixed layout, and
 * shortest_text supplies the number format that layout relies on. Several tests send a value or a
 * checked-in file through both directions and compare values and bytes. Two large tables then mark
 * the border between text that is refused as a whole and text that is accepted with known results.
 * The last tests cover the digits of floats and doubles, down to their bit patterns.
 */
#include "main/settings_json.h"

#include <gtest/gtest.h>

#include <bit>
#include <charconv>
#include <cmath>
#include <fstream>
#include <limits>
#include <sstream>

namespace tallowmere {
namespace {

// Opens the file in binary mode so that line ends are not translated, which would break the byte
// comparisons on Windows. A file that cannot be opened gives an empty string, so callers check for
// that first and get a clear failure.
std::string read_data(const char* name) {
    std::ifstream f(std::string(TM_TEST_DATA) + "/" + name, std::ios::binary);
    std::ostringstream ss;
    ss << f.rdbuf();
    return ss.str();
}

// Compared byte for byte, so indentation, member order and the absence of a final line feed all
// count. An empty map stays on one line as {}. The scaling choice appears here as the boolean
// "sharp".
constexpr std::string_view kDefaultsText = R"({
  "device": null,
  "devices": {},
  "audio_source": "Auto",
  "audio_output": null,
  "volume": 1.0,
  "muted": false,
  "topmost": false,
  "info": false,
  "sharp": false,
  "tearing": false,
  "borderless": false,
  "window": null,
  "maximized": false,
  "fullscreen": false,
  "hint_shown": 0
})";

// A small valid profile to build rejection cases around.
std::string with_profile(std::string_view profile_members) {
    // Puts the members into a profile under the key "k". For example "range": "full" becomes
    // {"devices": {"k": {"range": "full"}}}; the three closing braces end the profile, the map and
    // the settings.
    return std::string(R"({"devices": {"k": {)") + std::string(profile_members) + "}}}";
}
// Takes the mode as any JSON value, so callers can pass an object, an array or null.
std::string with_mode(std::string_view mode) { return with_profile(std::string(R"("mode": )") + std::string(mode)); }

TEST(SettingsFile, ExampleReadsAndRendersBackByteForByte) {
    const std::string text = read_data("settings_example.json");
    ASSERT_FALSE(text.empty());
    const auto s = parse_settings(text);
    ASSERT_TRUE(s);
    // The raw literal shows the path after unescaping; in the JSON text each of its backslashes is
    // written twice.
    EXPECT_EQ(*s->device, R"(\\?\USB#VID_1234&PID_5678#7&1f2e3d4c&0&0000#{e5323777-f976-4f5b-9b55-b94699c46e44}\global)");
    ASSERT_EQ(s->devices.size(), 1u);
    const auto& [key, p] = *s->devices.begin();
    // The map is keyed by what profile_key makes of the device string, so a change to that
    // function would cut saved profiles off from their devices.
    EXPECT_EQ(key, profile_key(*s->device));
    EXPECT_EQ(p.name, "Konsole");
    EXPECT_EQ(p.mode, (ModeChoice{1920, 1080, 60.0, "NV12"}));
    EXPECT_EQ(p.range, RangeChoice::Limited);
    EXPECT_EQ(p.matrix, Matrix::Auto);
    EXPECT_EQ(s->audio_source, AudioSourceChoice{});
    EXPECT_FALSE(s->audio_output);
    EXPECT_EQ(s->volume, 0.75f);
    EXPECT_EQ(s->window, (WindowRect{120, 80, 1280, 720}));
    EXPECT_EQ(s->hint_shown, 3u);
    EXPECT_EQ(render_settings(*s), text);
}

// The checked-in files were written by the program; together they hold every
// member, every choice text, both sound-source forms, escapes, non-ASCII
// keys and fractional rates. Reading and writing each gives its bytes back,
// so any change of the layout shows here.
TEST(SettingsFile, FixturesReadAndRenderBackByteForByte) {
    const char* const fixtures[] = {"settings_example.json", "settings_everything.json", "settings_sound_off.json"};
    for (const char* name : fixtures) {
        const std::string text = read_data(name);
        // Stops here if the data directory is wrong; otherwise the failure would look like a
        // parser error.
        ASSERT_FALSE(text.empty()) << name;
        const auto s = parse_settings(text);
        ASSERT_TRUE(s) << name;
        EXPECT_EQ(render_settings(*s), text) << name;
    }
}

TEST(SettingsFile, DefaultsRender) {
    EXPECT_EQ(render_settings(Settings{}), kDefaultsText);
    // Reads the constant and not the rendered text, so reading and writing are each held to the
    // same fixed layout.
    const auto back = parse_settings(kDefaultsText);
    ASSERT_TRUE(back);
    EXPECT_EQ(*back, Settings{});
}

TEST(SettingsFile, EmptyRecordsGiveDefaults) {
    // A record may also be written as an array with its members by position, so an empty array is
    // as good as an empty object. Whitespace is allowed around and inside both.
    for (const std::string_view text : {"{}", "[]", " \t\r\n{ }\n", "[\n]"}) {
        const auto s = parse_settings(text);
        ASSERT_TRUE(s) << text;
        EXPECT_EQ(*s, Settings{}) << text;
        // Comparing with Settings{} would pass whatever the defaults were, so two of them are also
        // checked by value.
        EXPECT_EQ(s->volume, 1.0f);
        EXPECT_EQ(s->audio_source.kind, AudioSourceChoice::Kind::Auto);
    }
}

TEST(SettingsFile, EverythingRendersAndReadsBack) {
    Settings s;
    s.device = "dev\"ice\\";
    DeviceSettings a;
    // Mixes characters that need an escape with some that do not: quote, line feed, tab, 0x01 and
    // 0x1F are escaped, while 0x7F and the non-ASCII letters are written as they are.
    a.name = "Konsole \"Wohnzimmer\"\n\t\x01\x1F\x7F ä € 😀";
    // Neither the largest width nor a height of 0 is refused: the file layer checks types and
    // ranges, not whether a mode makes sense.
    a.mode = ModeChoice{4294967295u, 0, 59.94005994005994, "v210"};
    a.matrix = Matrix::Bt2020;
    a.range = RangeChoice::Full;
    a.hdr = Transfer::Hlg;
    a.deinterlace = DeinterlaceChoice::Bottom;
    a.aspect = AspectChoice::Ultrawide;
    DeviceSettings b;
    b.aspect = AspectChoice::Stretch;
    // The profiles are inserted as b, a, ä, B and must be written in byte order: B (0x42), a
    // (0x61), b (0x62), ä (first byte 0xC3).
    s.devices["b"] = b;
    s.devices["a"] = a;
    s.devices["\xC3\xA4"] = b;  // sorts after every ASCII key
    s.devices["B"] = b;
    s.audio_source = {AudioSourceChoice::Kind::Id, "{0.0.1.00000000}.{abc}"};
    s.audio_output = "{0.0.0.00000000}.{def}";
    s.volume = 0.1f;
    s.muted = s.topmost = s.info = s.tearing = s.borderless = s.maximized = s.fullscreen = true;
    // Scaling is an enum in memory but a boolean in the file, so it is set apart from the real
    // switches above.
    s.scaling = Scaling::Sharp;
    // The lowest 32-bit value is written as a difference because 2147483648 on its own does not
    // fit an int. Together with the highest value it covers both ends of the range.
    s.window = WindowRect{-2147483647 - 1, 2147483647, 0, -5};
    s.hint_shown = 4294967295u;

    const std::string text = render_settings(s);
    const auto back = parse_settings(text);
    ASSERT_TRUE(back) << text;
    EXPECT_EQ(*back, s);
    // Equal values alone would not show that the text is stable; a second rendering must give the
    // same bytes, or the file would change with every load and save.
    EXPECT_EQ(render_settings(*back), text);

    // Spot checks of the layout.
    const std::string_view expected_parts[] = {
        "{\n  \"device\": \"dev\\\"ice\\\\\",\n  \"devices\": {\n    \"B\": {\n      \"name\": null,\n",
        "    \"a\": {\n      \"name\": \"Konsole \\\"Wohnzimmer\\\"\\n\\t\\u0001\\u001f\x7F ä € 😀\",\n"
        "      \"mode\": {\n        \"width\": 4294967295,\n        \"height\": 0,\n"
        "        \"fps\": 59.94005994005994,\n        \"format\": \"v210\"\n      },\n"
        "      \"matrix\": \"bt2020\",\n      \"range\": \"full\",\n      \"hdr\": \"hlg\",\n"
        "      \"deinterlace\": \"bottom\",\n      \"aspect\": \"ultrawide\"\n    },\n    \"b\": {",
        "      \"aspect\": \"stretch\"\n    }\n  },\n  \"audio_source\": {\n    \"Id\": \"{0.0.1.00000000}.{abc}\"\n  },\n"
        "  \"audio_output\": \"{0.0.0.00000000}.{def}\",\n  \"volume\": 0.1,\n  \"muted\": true,\n",
        "  \"window\": [\n    -2147483648,\n    2147483647,\n    0,\n    -5\n  ],\n  \"maximized\": true,\n"
        "  \"fullscreen\": true,\n  \"hint_shown\": 4294967295\n}",
    };
    for (const auto part : expected_parts) EXPECT_NE(text.find(part), std::string::npos) << part << "\n---\n" << text;
    EXPECT_LT(text.find("\"b\": {"), text.find("\"\xC3\xA4\": {"));
    // The text ends with the closing brace, without a line feed.
    EXPECT_NE(text.back(), '\n');
}

// The channel choice is the one member written only when chosen: a file
// of anybody who never chose it keeps its bytes (the fixtures above), and
// a chosen one follows "aspect" as the profile's last member.
TEST(SettingsFile, ChannelChoiceIsWrittenAfterTheAspectOnlyWhenChosen) {
    struct Case {
        AudioChannelsChoice choice;
        std::string_view profile_tail;  // the end of the profile's text
    };
    // Each tail reaches to the profile's closing brace, which proves that nothing follows the last
    // member. Without a choice "aspect" is last and has no comma after it.
    const Case cases[] = {
        {AudioChannelsChoice::AsDelivered, "      \"aspect\": \"wide\"\n    }\n"},
        {AudioChannelsChoice::Left, "      \"aspect\": \"wide\",\n      \"audio_channels\": \"left\"\n    }\n"},
        {AudioChannelsChoice::Mono, "      \"aspect\": \"wide\",\n      \"audio_channels\": \"mono\"\n    }\n"},
    };
    for (const Case& c : cases) {
        Settings s;
        s.devices["k"].aspect = AspectChoice::Wide;
        s.devices["k"].audio_channels = c.choice;
        const std::string text = render_settings(s);
        EXPECT_NE(text.find(c.profile_tail), std::string::npos) << text;
        // Compares two booleans: the member must be absent exactly when the choice is AsDelivered,
        // so both a superfluous and a forgotten member fail.
        EXPECT_EQ(text.find("audio_channels") == std::string::npos, c.choice == AudioChannelsChoice::AsDelivered) << text;
        const auto back = parse_settings(text);
        ASSERT_TRUE(back) << text;
        EXPECT_EQ(*back, s);
        EXPECT_EQ(render_settings(*back), text);
    }
    // A profile that holds nothing but the choice is written with it (the
    // profile is kept, see store_profile).
    Settings only;
    only.devices["k"].audio_channels = AudioChannelsChoice::Mono;
    EXPECT_NE(render_settings(only).find("\"hdr\": \"auto\",\n      \"deinterlace\": \"auto\",\n      \"aspect\": "
                                         "\"auto\",\n      \"audio_channels\": \"mono\"\n    }"),
              std::string::npos);
}

TEST(SettingsFile, StringEscapes) {
    struct Case {
        std::string_view json;  // the value of "device"
        std::string_view value;
    };
    const Case cases[] = {
        {R"("plain")", "plain"},
        {R"("\"\\\/\b\f\n\r\t")", "\"\\/\b\f\n\r\t"},
        {R"("\u0041\u00e4\u00C4\u20AC")", "A\xC3\xA4\xC3\x84\xE2\x82\xAC"},
        {R"("\ud83d\ude00")", "\xF0\x9F\x98\x80"},
        {R"("\uD83D\uDE00x")", "\xF0\x9F\x98\x80x"},
        {R"("\u0000")", std::string_view("\0", 1)},
        {"\"\x7F ä\"", "\x7F \xC3\xA4"},
        {R"("")", ""},
    };
    for (const Case& c : cases) {
        const auto s = parse_settings(std::string("{\"device\": ") + std::string(c.json) + "}");
        ASSERT_TRUE(s) << c.json;
        EXPECT_EQ(*s->device, c.value) << c.json;
    }
    // Writing: only the short escapes and \u00xx for control characters.
    Settings s;
    s.device = std::string("\0\x08\x0B\x1B/", 5);
    EXPECT_NE(render_settings(s).find(R"("device": "\u0000\b\u000b\u001b/",)"), std::string::npos);
}

TEST(SettingsFile, InvalidUtf8InAStringIsWrittenAsReplacement) {
    // The program only stores valid UTF-8, but a byte that slipped through
    // must not make the next load fail as a whole.
    Settings s;
    // The literal is split because b is a hex digit and would otherwise be read as part of \xFF.
    // The second bad byte, C3, opens a two-byte character that never ends.
    s.device =
        "a\xFF"
        "b\xC3";
    const std::string text = render_settings(s);
    const auto back = parse_settings(text);
    ASSERT_TRUE(back);
    // Each bad byte turns into U+FFFD, which is EF BF BD in UTF-8, and the letters around it
    // survive.
    EXPECT_EQ(*back->device,
              "a\xEF\xBF\xBD"
              "b\xEF\xBF\xBD");
}

TEST(SettingsFile, Rejections) {
    // The text is a std::string because one case ends in a NUL that must be counted. The reason is
    // printed with a failure, since many texts look alike.
    struct Case {
        const char* why;
        std::string text;
    };
    const Case cases[] = {
        {"empty", ""},
        {"only space", "  \n"},
        {"BOM", "\xEF\xBB\xBF{}"},
        {"invalid UTF-8 in a string", "{\"device\": \"\xC3\x28\"}"},
        {"invalid UTF-8 in an unknown key", "{\"x\xFF\": 1}"},
        {"surrogate encoded in UTF-8", "{\"device\": \"\xED\xA0\x80\"}"},
        {"trailing value", "{} {}"},
        {"trailing character", "{}x"},
        {"trailing comma in object", R"({"muted": true,})"},
        {"trailing comma in array", "[null,]"},
        {"NUL after the value", std::string("{}\0", 3)},
        {"form feed is not JSON whitespace", "\f{}"},
        {"vertical tab", "{}\v"},
        {"NBSP", "\xC2\xA0{}"},
        {"top level string", R"("x")"},
        {"top level number", "1"},
        {"top level null", "null"},
        {"unterminated", R"({"muted": true)"},
        {"single quotes", "{'muted': true}"},
        {"unquoted key", "{muted: true}"},
        {"comment", "{} // x"},
        {"duplicate top-level key", R"({"muted": true, "muted": true})"},
        {"duplicate top-level key, different values", R"({"hint_shown": 1, "hint_shown": 2})"},
        {"duplicate key written with an escape", R"({"muted": true, "mut\u0065d": false})"},
        {"duplicate unknown key", R"({"later": 1, "later": 1})"},
        {"duplicate profile key", with_profile(R"("range": "full", "range": "full")")},
        {"duplicate mode key", with_mode(R"({"width": 1, "width": 1, "height": 2, "fps": 3, "format": "x"})")},
        {"duplicate audio Id", R"({"audio_source": {"Id": "a", "Id": "a"}})"},
        {"capital choice text", with_profile(R"("range": "Limited")")},
        {"unknown choice text", with_profile(R"("matrix": "bt.709")")},
        {"choice as number", with_profile(R"("aspect": 1)")},
        {"choice null", with_profile(R"("hdr": null)")},
        {"capital channel text", with_profile(R"("audio_channels": "Mono")")},
        {"unknown channel text", with_profile(R"("audio_channels": "stereo")")},
        {"channel choice as number", with_profile(R"("audio_channels": 2)")},
        {"channel choice null", with_profile(R"("audio_channels": null)")},
        {"duplicate channel choice", with_profile(R"("audio_channels": "left", "audio_channels": "left")")},
        {"mode without fps", with_mode(R"({"width": 1920, "height": 1080, "format": "NV12"})")},
        {"mode empty", with_mode("{}")},
        {"mode array of three", with_mode(R"([1920, 1080, 60.0])")},
        {"mode array of five", with_mode(R"([1920, 1080, 60.0, "NV12", 1])")},
        {"mode width fraction", with_mode(R"({"width": 1920.0, "height": 1080, "fps": 60, "format": "NV12"})")},
        {"mode format number", with_mode(R"({"width": 1920, "height": 1080, "fps": 60, "format": 12})")},
        {"mode fps text", with_mode(R"({"width": 1920, "height": 1080, "fps": "60", "format": "NV12"})")},
        {"profile is a string", R"({"devices": {"k": "x"}})"},
        {"profile is null", R"({"devices": {"k": null}})"},
        {"profile array too long", R"({"devices": {"k": [null, null, "auto", "auto", "auto", "auto", "auto", 1]}})"},
        {"devices as array", R"({"devices": []})"},
        {"devices null", R"({"devices": null})"},
        {"hint_shown negative", R"({"hint_shown": -1})"},
        {"hint_shown too big", R"({"hint_shown": 4294967296})"},
        {"hint_shown very long", R"({"hint_shown": 184467440737095516160000})"},
        {"hint_shown fraction", R"({"hint_shown": 1.0})"},
        {"hint_shown exponent", R"({"hint_shown": 1e2})"},
        {"hint_shown exponent E", R"({"hint_shown": 1E2})"},
        {"hint_shown leading zero", R"({"hint_shown": 01})"},
        {"hint_shown plus sign", R"({"hint_shown": +1})"},
        {"hint_shown text", R"({"hint_shown": "1"})"},
        {"hint_shown null", R"({"hint_shown": null})"},
        {"hint_shown true", R"({"hint_shown": true})"},
        {"window of three", R"({"window": [1, 2, 3]})"},
        {"window of five", R"({"window": [1, 2, 3, 4, 5]})"},
        {"window empty", R"({"window": []})"},
        {"window above int32", R"({"window": [2147483648, 0, 0, 0]})"},
        {"window below int32", R"({"window": [-2147483649, 0, 0, 0]})"},
        {"window fraction", R"({"window": [0.5, 0, 0, 0]})"},
        {"window as object", R"({"window": {"x": 0}})"},
        {"window element null", R"({"window": [null, 0, 0, 0]})"},
        {"volume text", R"({"volume": "1.0"})"},
        {"volume null", R"({"volume": null})"},
        {"volume NaN", R"({"volume": NaN})"},
        {"volume Infinity", R"({"volume": Infinity})"},
        {"number with bare point", R"({"volume": 1.})"},
        {"number with leading point", R"({"volume": .5})"},
        {"number with bare exponent", R"({"volume": 1e})"},
        {"number with minus only", R"({"volume": -})"},
        {"bool as number", R"({"muted": 1})"},
        {"bool capital", R"({"muted": True})"},
        {"bool text", R"({"muted": "true"})"},
        {"bool null", R"({"muted": null})"},
        // The scaling choice keeps the switch's file form: the two literals only.
        {"scaling as its file text", R"({"sharp": "true"})"},
        {"scaling as its name", R"({"sharp": "Sharp"})"},
        {"scaling as number", R"({"sharp": 1})"},
        {"scaling null", R"({"sharp": null})"},
        {"device number", R"({"device": 1})"},
        {"device array", R"({"device": ["x"]})"},
        {"audio_source lower case", R"({"audio_source": "auto"})"},
        {"audio_source unknown text", R"({"audio_source": "Default"})"},
        {"audio_source null", R"({"audio_source": null})"},
        {"audio_source empty object", R"({"audio_source": {}})"},
        {"audio_source Id null", R"({"audio_source": {"Id": null}})"},
        {"audio_source Id plus member", R"({"audio_source": {"Id": "a", "x": 1}})"},
        {"audio_source lower-case id", R"({"audio_source": {"id": "a"}})"},
        {"audio_source unit variant as object", R"({"audio_source": {"Auto": null}})"},
        {"audio_source array", R"({"audio_source": ["Id", "a"]})"},
        {"settings array too long",
         "[null, {}, \"Auto\", null, 1.0, false, false, false, false, false, false, "
         "null, false, false, 0, 1]"},
        {"settings array wrong type", R"([{}])"},
        {"raw control character in string", "{\"device\": \"a\tb\"}"},
        {"raw line feed in string", "{\"device\": \"a\nb\"}"},
        {"unknown escape", R"({"device": "\x41"})"},
        {"short unicode escape", R"({"device": "\u41"})"},
        {"bad hex digit", R"({"device": "\u00G1"})"},
        {"lone high surrogate", R"({"device": "\ud83d"})"},
        {"high surrogate then text", R"({"device": "\ud83dx"})"},
        {"two high surrogates", R"({"device": "\ud83d\ud83d"})"},
        {"lone low surrogate", R"({"device": "\ude00"})"},
        {"swapped pair", R"({"device": "\ude00\ud83d"})"},
        {"unknown member with a broken value", R"({"later": [1, 2})"},
        {"unknown member with NaN", R"({"later": NaN})"},
        {"unknown member with bare word", R"({"later": nul})"},
        {"later member of a good file is broken", R"({"muted": true, "topmost": 2})"},
        {"unterminated string", R"({"device": "abc)"},
        {"escape at the very end", "{\"device\": \"\\"},
    };
    // One error discards everything: a good "muted" does not survive a bad "topmost" behind it,
    // and no half-filled Settings is returned.
    for (const Case& c : cases) EXPECT_FALSE(parse_settings(c.text)) << c.why << ": " << c.text;
}

TEST(SettingsFile, DeepNestingIsRefusedWithoutCrashing) {
    // 100 nested arrays inside the object are accepted, 200 and 100000 are refused. The test
    // leaves the exact limit open between the first two; what matters is that depth is bounded, so
    // a hostile or damaged file cannot exhaust the stack.
    for (const std::size_t depth : {100u, 200u, 100000u}) {
        const std::string text = "{\"later\": " + std::string(depth, '[') + std::string(depth, ']') + "}";
        const auto s = parse_settings(text);
        EXPECT_EQ(s.has_value(), depth < 120) << depth;
    }
    // These are invalid anyway as nothing is closed. They check that a long run of openings at the
    // top level comes back as an ordinary refusal.
    EXPECT_FALSE(parse_settings(std::string(100000, '[')));
    EXPECT_FALSE(parse_settings(std::string(100000, '{')));
}

TEST(SettingsFile, Acceptances) {
    struct Case {
        const char* why;
        std::string text;
        Settings expected;
    };
    // Each expected value starts from the defaults and changes only what its text mentions, so the
    // comparison also shows that members left out of the file keep their defaults.
    Settings limited;
    limited.devices["k"].range = RangeChoice::Limited;
    Settings mode;
    mode.devices["k"].mode = ModeChoice{1920, 1080, 60.0, "NV12"};
    Settings muted;
    muted.muted = true;
    Settings off;
    off.audio_source.kind = AudioSourceChoice::Kind::Off;
    Settings id;
    id.audio_source = {AudioSourceChoice::Kind::Id, "{0.0.1}.{x}"};
    Settings window;
    window.window = WindowRect{-8, -31, 1296, 759};
    Settings max_hint;
    max_hint.hint_shown = 4294967295u;
    Settings volume_int;
    volume_int.volume = 2.0f;  // taken unchanged; the audio path clamps
    Settings tiny;
    // Too small for a float, 1e-50 becomes 0 and is not an error. The same goes for an exponent
    // with twelve digits.
    tiny.volume = 0.0f;
    Settings named;
    named.devices["K"].name = "x";  // device keys are taken as they are
    Settings array_form;
    // Positions follow the order in which the members are written: device, devices, audio source.
    // A shorter array leaves the rest at the defaults.
    array_form.device = "d";
    array_form.devices["k"].aspect = AspectChoice::Classic;
    array_form.audio_source.kind = AudioSourceChoice::Kind::Off;
    Settings profile_array;
    profile_array.devices["k"].name = "n";
    // As an array a mode reads width, height, fps, format, and here all four have to be present.
    profile_array.devices["k"].mode = ModeChoice{1, 2, 3.5, "f"};
    profile_array.devices["k"].matrix = Matrix::Bt601;
    Settings later_wins;
    later_wins.devices["k"].aspect = AspectChoice::Fill;
    later_wins.devices["j"].aspect = AspectChoice::Wide;
    Settings zero_profile;
    // Naming the key is enough to create the entry; without it the map would be empty and compare
    // unequal.
    zero_profile.devices["k"];  // a default profile in the file is kept as it is
    Settings left;
    left.devices["k"].audio_channels = AudioChannelsChoice::Left;
    Settings mono_array;
    // The channel choice is the eighth position of a profile array, so the text has to fill the
    // seven before it: two nulls and five times "auto".
    mono_array.devices["k"].audio_channels = AudioChannelsChoice::Mono;

    // Some neighbours of the refused texts are fine: "mode" may be null because it is optional, -0
    // counts as the integer 0, and fps may be written as 60 or 6E1. Duplicates are not looked for
    // inside a skipped value. Device keys may repeat as well, with the later profile taking
    // effect, although members of a profile may not.
    const Case cases[] = {
        {"profile range", with_profile(R"("range": "limited")"), limited},
        {"mode object", with_mode(R"({"width": 1920, "height": 1080, "fps": 60.0, "format": "NV12"})"), mode},
        {"mode members in any order", with_mode(R"({"format": "NV12", "fps": 60, "height": 1080, "width": 1920})"), mode},
        {"mode array", with_mode(R"([1920, 1080, 60, "NV12"])"), mode},
        {"mode fps with exponent", with_mode(R"([1920, 1080, 6E1, "NV12"])"), mode},
        {"mode null", with_mode("null"), zero_profile},
        {"profile lacking mode", with_profile(R"("name": null)"), zero_profile},
        {"unknown top-level key with any value",
         R"({"later": {"a": [1, -2.5e-3, true, null, {"b": "c\u00e4"}], "later2": {}}, "muted": true})", muted},
        {"unknown keys in profile and mode",
         with_profile(
             R"("x": [], "mode": {"width": 1920, "y": {"width": 1}, "height": 1080, "fps": 60, "format": "NV12"})"),
         mode},
        {"duplicate keys inside a skipped value", R"({"later": {"a": 1, "a": 2}, "muted": true})", muted},
        {"whitespace everywhere", " \t\r\n{ \"muted\" \n:\r true \t} \n", muted},
        {"audio off", R"({"audio_source": "Off"})", off},
        {"audio id", R"({"audio_source": {"Id": "{0.0.1}.{x}"}})", id},
        {"window", R"({"window": [-8, -31, 1296, 759]})", window},
        {"window null", R"({"window": null})", Settings{}},
        {"optional nulls", R"({"device": null, "audio_output": null})", Settings{}},
        {"largest hint", R"({"hint_shown": 4294967295})", max_hint},
        {"negative zero integer", R"({"hint_shown": -0})", Settings{}},
        {"integer volume", R"({"volume": 2})", volume_int},
        {"volume below the smallest float", R"({"volume": 1e-50})", tiny},
        {"volume far below", R"({"volume": 0.0000000000000000000000000000000000000000000000000000001e-999999999999})",
         tiny},
        {"device key with capitals", R"({"devices": {"K": {"name": "x"}}})", named},
        {"settings array", R"(["d", {"k": {"aspect": "classic"}}, "Off"])", array_form},
        {"profile array, trailing members left out", R"({"devices": {"k": ["n", [1, 2, 3.5, "f"], "bt601"]}})",
         profile_array},
        {"profile empty array", R"({"devices": {"k": []}})", zero_profile},
        {"channel choice", with_profile(R"("audio_channels": "left")"), left},
        {"channel choice at its default, written out", with_profile(R"("audio_channels": "as_delivered")"), zero_profile},
        {"channel choice first", with_profile(R"("audio_channels": "left", "aspect": "auto")"), left},
        {"profile array with the channel choice",
         R"({"devices": {"k": [null, null, "auto", "auto", "auto", "auto", "auto", "mono"]}})", mono_array},
        {"later device key wins",
         R"({"devices": {"k": {"aspect": "wide"}, "j": {"aspect": "wide"}, "k": {"aspect": "fill"}}})", later_wins},
    };
    for (const Case& c : cases) {
        const auto s = parse_settings(c.text);
        // Must stop the test on failure, because the next line dereferences the result.
        ASSERT_TRUE(s) << c.why << ": " << c.text;
        EXPECT_EQ(*s, c.expected) << c.why;
    }
}

TEST(SettingsFile, ExtraKeyIsGoneAfterTheNextSave) {
    // Unknown members are skipped while reading and have no place in Settings, so rendering cannot
    // bring them back.
    const auto s = parse_settings(R"({"later": {"x": 1}, "hint_shown": 7})");
    ASSERT_TRUE(s);
    const std::string text = render_settings(*s);
    EXPECT_EQ(text.find("later"), std::string::npos);
    EXPECT_NE(text.find("\"hint_shown\": 7\n}"), std::string::npos);
}

// Any JSON number is accepted for volume and fps; beyond the type's range it
// saturates, so one odd value never costs the user the rest of the file.
TEST(SettingsFile, NumbersBeyondTheRangeSaturate) {
    // The largest float is about 3.4e38, so 1e39 is cut to it. The second member shows that
    // reading goes on normally afterwards.
    const auto volume = parse_settings(R"({"volume": 1e39, "muted": true})");
    ASSERT_TRUE(volume);
    EXPECT_EQ(volume->volume, std::numeric_limits<float>::max());
    EXPECT_TRUE(volume->muted);
    const auto negative = parse_settings(R"({"volume": -1e39})");
    ASSERT_TRUE(negative);
    EXPECT_EQ(negative->volume, -std::numeric_limits<float>::max());
    // For fps the limit is that of a double, about 1.8e308, so it takes 1e400 to exceed it. An
    // infinity could not be stored instead, as JSON has no way to write one.
    const auto fps =
        parse_settings(R"({"devices": {"k": {"mode": {"width": 1, "height": 1, "fps": 1e400, "format": "x"}}}})");
    ASSERT_TRUE(fps);
    EXPECT_EQ(fps->devices.at("k").mode->fps, std::numeric_limits<double>::max());
    // And what is written reads back to the same value.
    EXPECT_EQ(parse_settings(render_settings(*volume)), volume);
    // Compares two optionals, so a text that fails to parse again is reported as a difference too.
    EXPECT_EQ(parse_settings(render_settings(*fps)), fps);
}

TEST(SettingsFile, NegativeZeroVolumeKeepsItsSign) {
    const auto s = parse_settings(R"({"volume": -0.0})");
    ASSERT_TRUE(s);
    // The sign bit has to be tested directly, because -0.0 == 0.0 holds and a plain comparison
    // would miss a lost sign.
    EXPECT_TRUE(std::signbit(s->volume));
    EXPECT_NE(render_settings(*s).find("\"volume\": -0.0,"), std::string::npos);
}

TEST(ShortestText, RyuLayout) {
    struct FloatCase {
        float v;
        std::string_view text;
    };
    // Floats are written plainly from 0.000001 up to 1000000000000.0 and with an exponent from
    // 1e13 upwards and at 1e-7 and below. NaN becomes 0.0 and the infinities become the largest
    // finite values, so the result stays a valid JSON number.
    const FloatCase floats[] = {
        {1.0f, "1.0"},
        {0.75f, "0.75"},
        {0.1f, "0.1"},
        {0.0f, "0.0"},
        {-0.0f, "-0.0"},
        {0.5f, "0.5"},
        {100.0f, "100.0"},
        {0.33333334f, "0.33333334"},
        {1e30f, "1e30"},
        {1.5e-7f, "1.5e-7"},
        {1e-6f, "0.000001"},
        {1e-7f, "1e-7"},
        {1e12f, "1000000000000.0"},
        {1e13f, "1e13"},
        {-2.5f, "-2.5"},
        {16777216.0f, "16777216.0"},
        {std::numeric_limits<float>::max(), "3.4028235e38"},
        {std::numeric_limits<float>::denorm_min(), "1e-45"},
        {std::numeric_limits<float>::quiet_NaN(), "0.0"},
        {std::numeric_limits<float>::infinity(), "3.4028235e38"},
        {-std::numeric_limits<float>::infinity(), "-3.4028235e38"},
    };
    // The argument has to stay a float: widened to double, 0.1f would need the digits
    // 0.10000000149011612 instead of 0.1.
    for (const auto& c : floats) EXPECT_EQ(shortest_text(c.v), c.text) << c.text;

    struct DoubleCase {
        double v;
        std::string_view text;
    };
    // The borders differ from those of float: 0.00001 is still plain but 1e-6 is not, and at the
    // upper end 1e16 is the first power of ten with an exponent. 0.1 + 0.2 needs all seventeen
    // digits to be told from 0.3.
    const DoubleCase doubles[] = {
        {60.0, "60.0"},
        {59.94, "59.94"},
        {60000.0 / 1001.0, "59.94005994005994"},
        {30000.0 / 1001.0, "29.97002997002997"},
        {0.0, "0.0"},
        {1e30, "1e30"},
        {5e-324, "5e-324"},
        {1e-4, "0.0001"},
        {1e-5, "0.00001"},
        {1.5e-5, "0.000015"},
        {1e-6, "1e-6"},
        {1.5e-6, "1.5e-6"},
        {1e15, "1000000000000000.0"},
        {1e16, "1e16"},
        {123456789012345.6, "123456789012345.6"},
        {1.7976931348623157e308, "1.7976931348623157e308"},
        {0.1 + 0.2, "0.30000000000000004"},
        {-1e-300, "-1e-300"},
    };
    for (const auto& c : doubles) EXPECT_EQ(shortest_text(c.v), c.text) << c.text;
}

TEST(ShortestText, ReadsBackExactly) {
    // Through the file, volume as float and fps as double.
    const float volumes[] = {1.0f, 0.75f, 0.1f, 1e30f, 1e-45f, 0.33333334f, 3.4028235e38f, 1.17549435e-38f};
    for (const float v : volumes) {
        Settings s;
        s.volume = v;
        const auto back = parse_settings(render_settings(s));
        ASSERT_TRUE(back) << v;
        // Compares bits and not values, so the result has to be the identical float, sign of zero
        // included.
        EXPECT_EQ(std::bit_cast<std::uint32_t>(back->volume), std::bit_cast<std::uint32_t>(v)) << v;
    }
    const double rates[] = {
        1.0, 0.75, 59.94,         60000.0 / 1001.0, 1e30, 5e-324, 2.2250738585072014e-308, 1.7976931348623157e308,
        0.1, 1e-7, 123456.789e200};
    for (const double f : rates) {
        Settings s;
        // The rate is the only double in the file, so a mode is needed to carry it; the other
        // three members are just there to make the mode complete.
        s.devices["k"].mode = ModeChoice{1, 1, f, "x"};
        const auto back = parse_settings(render_settings(s));
        ASSERT_TRUE(back) << f;
        EXPECT_EQ(std::bit_cast<std::uint64_t>(back->devices.at("k").mode->fps), std::bit_cast<std::uint64_t>(f)) << f;
    }
    // A sweep over many bit patterns of both types.
    for (std::uint32_t bits = 0; bits < 0x7F800000u; bits += 0x00012345u) {
        const float v = std::bit_cast<float>(bits);
        const std::string t = shortest_text(v);
        // from_chars leaves r unchanged when it fails. Since -1 has its sign bit set and the sweep
        // has no such pattern, a failed read shows up as a mismatch without checking the returned
        // error.
        float r = -1;
        std::from_chars(t.data(), t.data() + t.size(), r);
        ASSERT_EQ(std::bit_cast<std::uint32_t>(r), bits) << t;
    }
    // The same sweep for doubles, again ending before the pattern of infinity, with a step that
    // gives about 28,800 values.
    for (std::uint64_t bits = 0; bits < 0x7FF0000000000000ull; bits += 0x0001234567890ABCull) {
        const double v = std::bit_cast<double>(bits);
        const std::string t = shortest_text(v);
        double r = -1;
        std::from_chars(t.data(), t.data() + t.size(), r);
        // Stops at the first mismatch, so a systematic error does not print thousands of failures.
        ASSERT_EQ(std::bit_cast<std::uint64_t>(r), bits) << t;
    }
}

}  // namespace
}  // namespace tallowmere
