#include "capture/device_choice.h"

#include <gtest/gtest.h>

namespace tallowmere {
namespace {

TEST(CardScore, NamesOfRealDevices) {
    struct Case {
        const char* name;
        std::int32_t score;
    };
    const Case cases[] = {
        {"Game Capture HD60 S+", 30},  // "capture", "game capture", "hd60"
        {"Elgato Cam Link 4K", 20},    // "elgato", "cam link"
        {"OBS Virtual Camera", -45},   // "obs virtual", "virtual", "camera"
        {"HD Pro Webcam C920", -40},   // "webcam", "c920"
        {"Integrated Camera", -25},
        {"Integrated IR Camera", -45},  // "integrated", "ir camera", "camera"
        {"Cam Link Camera", 10},        // "cam link" cancels the camera penalty
        {"USB Video", 10},
        {"USB Video (2)", 20},  // "usb video", "video ("
        {"AVerMedia Live Gamer 4K x", 30},
        {"Magewell USB Capture HDMI 4K Plus", 30},  // "4k plus" is no "4k pro"
        {"Razer Kiyo Pro", -20},
        {"", 0},
        {"Some Device", 0},
    };
    for (const Case& c : cases) EXPECT_EQ(card_score(c.name), c.score) << c.name;
}

TEST(CardScore, WordsMatchCaseInsensitivelyAndAsSubstrings) {
    EXPECT_EQ(card_score("GAME CAPTURE"), 20);
    EXPECT_EQ(card_score("xxcapturexx"), 10);
    // The blank is part of the pattern: "4kx" is no "4k x".
    EXPECT_EQ(card_score("4kx"), 0);
    EXPECT_EQ(card_score("4K X"), 10);
}

TEST(CardScore, NonAsciiNamesScoreOnTheirAsciiWords) {
    // "ÉLGATO" lowers to "élgato", which is not "elgato"; the rest of the
    // name still counts, and Cyrillic text passes through unharmed.
    EXPECT_EQ(card_score("ÉLGATO CAPTURE"), card_score("élgato capture"));
    EXPECT_EQ(card_score("ÉLGATO CAPTURE"), 10);
    EXPECT_EQ(card_score("КАМЕРА HDMI"), card_score("камера hdmi"));
    EXPECT_EQ(card_score("КАМЕРА HDMI"), 10);
    EXPECT_EQ(card_score("ВИДЕО CAPTURE"), 10);
}

VideoDevice dev(const char* name, const char* link) { return VideoDevice{name, link}; }

TEST(ChooseDevice, AutomaticChoice) {
    const VideoDevice webcam = dev("HD Pro Webcam C920", "\\\\?\\usb#vid_046d&pid_082d");
    const VideoDevice integrated = dev("Integrated Camera", "\\\\?\\usb#vid_04f2");
    const VideoDevice hd60 = dev("Game Capture HD60 S+", "\\\\?\\usb#vid_0fd9&pid_006a");
    const VideoDevice camlink = dev("Elgato Cam Link 4K", "\\\\?\\usb#vid_0fd9&pid_0066");
    const VideoDevice other_camlink = dev("Elgato Cam Link 4K", "\\\\?\\usb#vid_0fd9&pid_0066&mi_01");

    struct Case {
        const char* what;
        std::vector<VideoDevice> list;
        std::optional<VideoDevice> expected;
    };
    const Case cases[] = {
        {"empty list", {}, std::nullopt},
        {"a single device whatever its score", {integrated}, integrated},
        {"two non-positive devices give none", {webcam, integrated}, std::nullopt},
        {"best score wins", {hd60, webcam, camlink}, hd60},
        {"best score wins from any place", {webcam, camlink, hd60}, hd60},
        {"tie goes to the later device", {camlink, other_camlink}, other_camlink},
        {"tie goes to the later device, reversed", {other_camlink, camlink}, camlink},
        {"a positive one among negatives", {webcam, camlink, integrated}, camlink},
    };
    for (const Case& c : cases) EXPECT_EQ(choose_device(c.list, std::nullopt), c.expected) << c.what;
}

TEST(ChooseDevice, PinnedLink) {
    const VideoDevice webcam = dev("HD Pro Webcam C920", "\\\\?\\USB#VID_046D&PID_082D#{e5323777}");
    const VideoDevice hd60 = dev("Game Capture HD60 S+", "\\\\?\\usb#vid_0fd9&pid_006a");
    const std::vector<VideoDevice> list{webcam, hd60};

    // The pin wins over a better score, and ASCII case does not matter.
    EXPECT_EQ(choose_device(list, std::string("\\\\?\\usb#vid_046d&pid_082d#{E5323777}")), webcam);
    // An unplugged pin falls back to the automatic choice at once.
    EXPECT_EQ(choose_device(list, std::string("\\\\?\\usb#vid_1234")), hd60);
    EXPECT_EQ(choose_device({webcam}, std::string("\\\\?\\usb#vid_1234")), webcam);
    EXPECT_EQ(choose_device({}, std::string("\\\\?\\usb#vid_1234")), std::nullopt);
    // A pin never matches by prefix.
    EXPECT_EQ(choose_device({webcam, dev("Integrated Camera", "x")}, std::string("\\\\?\\USB")), std::nullopt);
}

TEST(ChooseDevice, PinnedLinkFoldsOnlyAsciiLetters) {
    // Non-ASCII bytes must match exactly: "É" and "é" are different links.
    const VideoDevice a = dev("Camera A", "\\\\?\\usb#\xC3\x89");  // É
    const VideoDevice b = dev("Camera B", "\\\\?\\usb#\xC3\xA9");  // é
    EXPECT_EQ(choose_device({a, b}, std::string("\\\\?\\USB#\xC3\xA9")), b);
    EXPECT_EQ(choose_device({a, b}, std::string("\\\\?\\USB#\xC3\x89")), a);
}

TEST(IsMagewell, VendorIds) {
    struct Case {
        const char* link;
        bool magewell;
    };
    const Case cases[] = {
        {"\\\\?\\usb#vid_2935&pid_0001&mi_00#6&2b3c&0&0000#{65e8773d-8f56-11d0-a3b9-00a0c9223196}\\global", true},
        {"\\\\?\\USB#VID_2935&PID_0007#0000#{65E8773D-8F56-11D0-A3B9-00A0C9223196}", true},
        {"\\\\?\\pci#ven_1cd7&dev_0012&subsys_00011cd7#4&1b2a&0&0008#{65e8773d}", true},
        {"\\\\?\\PCI#VEN_1CD7&DEV_0017", true},
        {"\\\\?\\usb#vid_0fd9&pid_006a", false},
        {"vid_293", false},
        {"", false},
    };
    for (const Case& c : cases) EXPECT_EQ(is_magewell(c.link), c.magewell) << c.link;
}

}  // namespace
}  // namespace tallowmere
