#include "main/settings.h"

#include <gtest/gtest.h>

namespace tallowmere {
namespace {

constexpr std::string_view kLink =
    R"(\\?\USB#VID_1234&PID_5678#7&1f2e3d4c&0&0000#{e5323777-f976-4f5b-9b55-b94699c46e44}\global)";
constexpr std::string_view kKey =
    R"(\\?\usb#vid_1234&pid_5678#7&1f2e3d4c&0&0000#{e5323777-f976-4f5b-9b55-b94699c46e44}\global)";

TEST(Profiles, KeyLowersAsciiOnly) {
    EXPECT_EQ(profile_key(kLink), kKey);
    EXPECT_EQ(profile_key("ÄBC-Ü"), "Äbc-Ü");  // non-ASCII letters stay
    EXPECT_EQ(profile_key("\xC3\x84Z"), "\xC3\x84z");
    EXPECT_EQ(profile_key(""), "");
}

TEST(Profiles, LinksEqualFoldsAsciiOnly) {
    struct Case {
        std::string_view a, b;
        bool equal;
    };
    const Case cases[] = {
        {kLink, kKey, true},    {"ABC", "abc", true}, {"ABC", "abd", false},
        {"ABC", "ABCD", false}, {"Ä", "ä", false},  // non-ASCII bytes must match exactly
        {"@", "`", false},                          // 0x40 / 0x60 differ by 0x20 but are not letters
        {"[", "{", false},      {"", "", true},
    };
    for (const Case& c : cases) EXPECT_EQ(links_equal(c.a, c.b), c.equal) << c.a << " / " << c.b;
}

TEST(Profiles, StoreAndLookUp) {
    Settings s;
    EXPECT_EQ(profile_for(s, kLink), DeviceSettings{});

    DeviceSettings p;
    p.range = RangeChoice::Limited;
    store_profile(s, kLink, p);
    ASSERT_EQ(s.devices.size(), 1u);
    EXPECT_EQ(s.devices.begin()->first, kKey);
    // Found whatever the ASCII case of the link.
    EXPECT_EQ(profile_for(s, kKey).range, RangeChoice::Limited);
    EXPECT_EQ(profile_for(s, profile_key(kLink)).range, RangeChoice::Limited);

    // Back to "auto" on an unnamed profile without mode: the entry goes.
    p.range = RangeChoice::Auto;
    store_profile(s, kLink, p);
    EXPECT_TRUE(s.devices.empty());

    // A name alone keeps the profile, even an empty one (it is not absent).
    p.name = "";
    store_profile(s, kLink, p);
    EXPECT_EQ(s.devices.size(), 1u);
    p.name.reset();
    p.mode = ModeChoice{1920, 1080, 60.0, "NV12"};
    store_profile(s, kLink, p);
    ASSERT_EQ(s.devices.size(), 1u);
    EXPECT_EQ(profile_for(s, kLink).mode->format, "NV12");
}

// The sound's channel choice is a choice like the picture's: alone it keeps
// the profile, back at "as delivered" the profile goes.
TEST(Profiles, TheChannelChoiceAloneKeepsTheProfile) {
    for (const AudioChannelsChoice c : {AudioChannelsChoice::Left, AudioChannelsChoice::Mono}) {
        Settings s;
        DeviceSettings p;
        p.audio_channels = c;
        EXPECT_FALSE(p.is_default()) << int(c);
        store_profile(s, kLink, p);
        ASSERT_EQ(s.devices.size(), 1u) << int(c);
        EXPECT_EQ(profile_for(s, kLink).audio_channels, c);
        p.audio_channels = AudioChannelsChoice::AsDelivered;
        store_profile(s, kLink, p);
        EXPECT_TRUE(s.devices.empty()) << int(c);
    }
}

TEST(Profiles, KeyWithCapitalsNeverMatches) {
    Settings s;
    DeviceSettings upper, lower;
    upper.aspect = AspectChoice::Wide;
    lower.aspect = AspectChoice::Fill;
    s.devices.emplace(std::string(kLink), upper);  // as a hand-edited file could hold it
    s.devices.emplace(std::string(kKey), lower);
    EXPECT_EQ(profile_for(s, kLink).aspect, AspectChoice::Fill);
    EXPECT_EQ(profile_for(s, kKey).aspect, AspectChoice::Fill);
}

TEST(Profiles, DisplayName) {
    struct Case {
        std::optional<std::string> name;
        std::string_view expected;
    };
    const Case cases[] = {
        {std::nullopt, "USB Video"},
        {"Konsole", "Konsole (USB Video)"},
        {"  Konsole\t", "Konsole (USB Video)"},
        {"\xE3\x80\x80Konsole\xC2\xA0", "Konsole (USB Video)"},
        {"", "USB Video"},
        {" \t\xE2\x80\x83", "USB Video"},
        {"Zwei  Worte", "Zwei  Worte (USB Video)"},
    };
    for (const Case& c : cases) {
        Settings s;
        DeviceSettings p;
        p.name = c.name;
        p.matrix = Matrix::Bt709;  // keeps the profile even without a name
        store_profile(s, kLink, p);
        EXPECT_EQ(display_name(s, kKey, "USB Video"), c.expected);
    }
    EXPECT_EQ(display_name(Settings{}, kLink, "USB Video"), "USB Video");
}

TEST(Profiles, ModeMapHoldsPinnedModesOnly) {
    Settings s;
    DeviceSettings a, b;
    a.mode = ModeChoice{1280, 720, 59.94, "YUY2"};
    b.hdr = Transfer::Pq;
    store_profile(s, "A", a);
    store_profile(s, "B", b);
    const auto m = mode_map(s);
    ASSERT_EQ(m.size(), 1u);
    EXPECT_EQ(m.at("a"), *a.mode);
}

TEST(Choices, TextForms) {
    EXPECT_EQ(to_text(Matrix::Bt2020), "bt2020");
    EXPECT_EQ(to_text(RangeChoice::Limited), "limited");
    EXPECT_EQ(to_text(Transfer::Hlg), "hlg");
    EXPECT_EQ(to_text(DeinterlaceChoice::Bottom), "bottom");
    EXPECT_EQ(to_text(AspectChoice::Ultrawide), "ultrawide");
    EXPECT_EQ(to_text(AspectChoice::Fill), "fill");
    EXPECT_EQ(to_text(AudioChannelsChoice::AsDelivered), "as_delivered");
    EXPECT_EQ(to_text(AudioChannelsChoice::Left), "left");
    EXPECT_EQ(to_text(AudioChannelsChoice::Mono), "mono");
    EXPECT_EQ(choice_from_text<AudioChannelsChoice>("mono"), AudioChannelsChoice::Mono);
    EXPECT_EQ(choice_from_text<AudioChannelsChoice>("Mono"), std::nullopt);
    // A value outside the enumeration never reads past the table.
    EXPECT_EQ(to_text(static_cast<AspectChoice>(200)), "auto");
    EXPECT_EQ(to_text(static_cast<AudioChannelsChoice>(3)), "as_delivered");
}

}  // namespace
}  // namespace tallowmere
