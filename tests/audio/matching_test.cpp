#include "audio/matching.h"

#include <gtest/gtest.h>

namespace tallowmere {
namespace {

using Words = std::vector<std::string>;

TEST(NameWords, KeepsSignificantWordsInOrder) {
    struct Case {
        const char* name;
        Words words;
    } cases[] = {
        {"AVerMedia Live Gamer Ultra", {"avermedia", "live", "gamer"}},
        {"Live Gamer Audio (AVerMedia)", {"live", "gamer", "avermedia"}},
        {"Digital Audio Interface (Cam Link 4K)", {"cam", "link"}},
        {"USB Video 2", {}},                                 // stop words and a number only
        {"HD60 X", {"hd60"}},                                // "x" is one byte
        {"Capture 1080 60fps", {"60fps"}},                   // digits only dropped, mixed kept
        {"elgato-hd60_s+", {"elgato", "hd60"}},              // punctuation separates
        {"Gamer gamer GAMER", {"gamer", "gamer", "gamer"}},  // repetitions stay
        {"THE LINE PLUS MINI PRO MAX", {}},
        {"Eingang Mikrofon Microphone Device HDMI Game", {}},
        {"", {}},
        {"  ()  ", {}},
    };
    for (const Case& c : cases) EXPECT_EQ(name_words(c.name), c.words) << c.name;
}

TEST(NameWords, LowerCasesAndSplitsBeyondAscii) {
    struct Case {
        const char* name;
        Words words;
    } cases[] = {
        {"KOPFHÖRER Äußerst", {"kopfhörer", "äußerst"}},
        {"Live\u2013Gamer\u00b7AVerMedia", {"live", "gamer", "avermedia"}},  // dash and middle dot separate
        {"ΚΑΡΤΑ Λήψης", {"καρτα", "λήψης"}},
        {"キャプチャー 音声", {"キャプチャー", "音声"}},  // letters without case
        {"Ä", {"ä"}},                                     // one character, but two bytes
        {"MIKROFON EINGANG", {}},                         // stop words after lower-casing
    };
    for (const Case& c : cases) EXPECT_EQ(name_words(c.name), c.words) << c.name;
}

TEST(SoundSourceKey, TakesTheParenthesesOrTheWholeName) {
    struct Case {
        const char* name;
        const char* key;
    } cases[] = {
        {"Cam Link 4K", "cam link 4k"},
        {"USB Video (HD60 X)", "hd60 x"},
        {"A (b) c (D)", "b) c (d"},  // first "(" to last ")"
        {"Card ) (x", "card ) (x"},  // the last ")" comes before the first "("
        {"Card (open", "card (open"},
        {"  Spaced Out  ", "spaced out"},
        {"X (  Inner  )", "inner"},
        {"( )", ""},
        {"", ""},
    };
    for (const Case& c : cases) EXPECT_EQ(sound_source_key(c.name), c.key) << c.name;
}

std::vector<AudioEndpoint> endpoints(std::initializer_list<const char*> names) {
    std::vector<AudioEndpoint> out;
    int i = 0;
    for (const char* n : names) out.push_back({"{0.0.1.00000000}.{id-" + std::to_string(i++) + "}", n});
    return out;
}

TEST(MatchSoundSource, FindsTheCardsEndpoint) {
    struct Case {
        const char* card;
        std::vector<AudioEndpoint> list;
        int expected;  // index into list, -1 for none
    } cases[] = {
        // Key stage.
        {"Cam Link 4K", endpoints({"Microphone (Realtek Audio)", "Digital Audio Interface (Cam Link 4K)"}), 1},
        {"USB Video (HD60 X)", endpoints({"Mikrofon (Realtek Audio)", "Game Capture HD60 X Audio"}), 1},
        {"CAM LINK 4K", endpoints({"digital audio interface (cam link 4k)"}), 0},
        {"Karte (ÜBERTRAGUNG)", endpoints({"Mikrofon", "Digitaler Eingang (Übertragung)"}), 1},
        // The key stage takes the first hit in list order.
        {"Cam Link 4K", endpoints({"Cam Link 4K A", "Cam Link 4K B"}), 0},
        // Word stage: the key "avermedia live gamer ultra" is nowhere, three
        // shared words of three qualify.
        {"AVerMedia Live Gamer Ultra", endpoints({"Mikrofon (Realtek Audio)", "Live Gamer Audio (AVerMedia)"}), 1},
        // One or two significant words need one shared word.
        {"Magewell", endpoints({"Speakers", "Magewell Audio 00"}), 1},
        {"Elgato Thing", endpoints({"Speakers", "Elgato Sound"}), 1},
        {"Magewell", endpoints({"Speakers", "Realtek Audio"}), -1},
        // Four significant words need two shared ones.
        {"Alpha Beta Gamma Delta", endpoints({"Alpha Sound"}), -1},
        {"Alpha Beta Gamma Delta", endpoints({"Alpha Sound", "Beta Gamma Stuff"}), 1},
        // Repeated endpoint words count repeatedly.
        {"Alpha Beta Gamma Delta", endpoints({"Alpha Alpha"}), 0},
        // Only stop words and numbers: no words, and no key hit either.
        {"USB Video 2", endpoints({"Microphone (USB Audio)", "Digital Audio Interface (USB Video)"}), -1},
        // Equal counts: the later endpoint wins; a higher count beats a later one.
        {"Alpha Beta", endpoints({"Alpha One", "Beta Two", "Speakers"}), 1},
        {"Alpha Beta Gamma Delta", endpoints({"Alpha Beta Gamma", "Gamma Delta"}), 0},
        {"Alpha", endpoints({}), -1},
    };
    for (const Case& c : cases) {
        auto got = match_sound_source(c.card, c.list);
        if (c.expected < 0) {
            EXPECT_FALSE(got) << c.card << " -> " << got->name;
        } else {
            ASSERT_TRUE(got) << c.card;
            EXPECT_EQ(*got, c.list[static_cast<std::size_t>(c.expected)]) << c.card;
        }
    }
}

// Before the card's name arrives the audio thread matches with an empty name.
// The empty key is part of every endpoint name; taking it would open the first
// capture endpoint -- the computer's microphone -- and play the room through
// the speakers.
TEST(MatchSoundSource, EmptyKeyMatchesNothing) {
    const auto list = endpoints({"Mikrofon (Realtek Audio)", "Digital Audio Interface (Cam Link 4K)"});
    for (const char* card : {"", "   ", "( )", "(\t)", "()"}) EXPECT_FALSE(match_sound_source(card, list)) << card;
    // An empty key only skips the key stage: the words outside the brackets still count.
    auto got = match_sound_source("Cam Link ( )", list);
    ASSERT_TRUE(got);
    EXPECT_EQ(got->name, "Digital Audio Interface (Cam Link 4K)");
}

TEST(PickSoundSource, FollowsTheChoice) {
    const auto list = endpoints({"Mikrofon (Realtek Audio)", "Digital Audio Interface (Cam Link 4K)"});
    using K = AudioSourceChoice::Kind;
    EXPECT_EQ(pick_sound_source({K::Auto, ""}, "Cam Link 4K", list), list[1]);
    EXPECT_FALSE(pick_sound_source({K::Off, ""}, "Cam Link 4K", list));
    EXPECT_EQ(pick_sound_source({K::Id, list[0].id}, "Cam Link 4K", list), list[0]);
    // Ids are compared exactly; a vanished endpoint gives nothing.
    std::string upper = list[0].id;
    for (char& ch : upper) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
    EXPECT_FALSE(pick_sound_source({K::Id, upper}, "Cam Link 4K", list));
    EXPECT_FALSE(pick_sound_source({K::Id, "{gone}"}, "Cam Link 4K", list));
}

}  // namespace
}  // namespace tallowmere
