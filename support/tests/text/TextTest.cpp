/*
 * Holds the text helpers to exact bytes, above all for input that is not well-formed UTF-8. Tables
 * pair each input with the output written out by hand, and expectCutsInBytes applies one set of
 * rules for cutting to the tables and to random strings alike. Two tests go outside the process:
 * one compares repair with Python's decoder through files in a scratch folder, the other sends
 * quoted names through a real sh. No test changes state that another one reads, so their order
 * does not matter.
 */
#include "support/text/Text.hpp"

#include "support/process/ChildProcess.hpp"
#include "support/testing/ScratchFolder.hpp"

#include <cstdlib>
#include <fstream>
#include <fmt/format.h>
#include <gtest/gtest.h>
#include <iterator>
#include <nlohmann/json.hpp>
#include <random>
#include <vector>

using namespace Support;

namespace {

// U+FFFD in UTF-8, expected once for each ill-formed piece. Joining it with + also keeps a
// following letter such as "e" from being read as one more hex digit of the last escape.
const std::string fffd = "\xEF\xBF\xBD";

// Every cut graphemePrefix makes lies between the bytes it was given, each further cluster
// makes the prefix longer, and the last one is the whole text.
void expectCutsInBytes(const std::string& bytes) {
    // For empty text the count is 0, the loop is skipped, and the checks after it expect an empty
    // prefix.
    const std::size_t count = Text::graphemeCount(bytes);
    EXPECT_EQ(Text::graphemePrefix(bytes, 0), "");
    std::size_t previous = 0;
    for (std::size_t n = 1; n <= count; ++n) {
        const std::string prefix = Text::graphemePrefix(bytes, n);
        // A failed ASSERT leaves only this helper; the calling test goes on with its next case.
        ASSERT_TRUE(bytes.starts_with(prefix)) << n;
        // Strictly longer, so no cluster is empty and none is returned twice.
        EXPECT_GT(prefix.size(), previous) << n;
        previous = prefix.size();
    }
    EXPECT_EQ(Text::graphemePrefix(bytes, count), bytes);
    // Asking for one cluster more than there are must stop at the end of the text, not fail or
    // read past it.
    EXPECT_EQ(Text::graphemePrefix(bytes, count + 1), bytes);
}

// Lower-case hex, two digits a byte, the form Python's bytes.hex() writes, so the two sides
// compare as plain strings. The loop variable is unsigned because a negative char shifted right
// would index before the digits: 0xC3 gives 12 and 3, so "c3".
std::string hex(const std::string& bytes) {
    static constexpr char digits[] = "0123456789abcdef";
    std::string out;
    for (unsigned char b : bytes) {
        out += digits[b >> 4];
        out += digits[b & 15];
    }
    return out;
}

} // namespace

TEST(Text, UTF8AndGraphemes) {
    EXPECT_TRUE(Text::isValidUTF8("Beyonc\xC3\xA9"));
    EXPECT_TRUE(Text::isValidUTF8(""));
    // "e" + combining acute, and a family emoji joined by ZWJ: one cluster each.
    const std::string text = "e\xCC\x81"
                             "\xF0\x9F\x91\xA8\xE2\x80\x8D\xF0\x9F\x91\xA9"
                             "x";
    // The clusters take 3, 11 and 1 bytes: e with its accent, two emoji of 4 bytes around a 3-byte
    // joiner, and x. A count of code points would give 6.
    EXPECT_EQ(Text::graphemeCount(text), 3u);
    EXPECT_EQ(Text::graphemePrefix(text, 1), "e\xCC\x81");
    // Nine is more than the three clusters present, so the whole text comes back.
    EXPECT_EQ(Text::graphemePrefix(text, 9), text);
    expectCutsInBytes(text);
    EXPECT_EQ(Text::repairedUTF8(text), text);
    EXPECT_EQ(Text::lowercased("KICK \xC3\x84"), "kick \xC3\xA4");
    // Upper-casing may change the number of characters: the one sharp s becomes SS. The literal is
    // split because "\x9Fe" would be read as a single, too large hex escape.
    EXPECT_EQ(Text::uppercased("stra\xC3\x9F"
                               "e"),
              "STRASSE");
    EXPECT_EQ(Text::trimmed(" \r\n x y \t"), "x y");
}

TEST(Text, IllFormedInputKeepsEveryCutInTheGivenBytes) {
    struct Case {
        const char* name;
        std::string bytes;
        std::string repaired;
        std::size_t graphemes;
        std::string firstCluster;
    };
    // How many U+FFFD a sequence gives depends on how far it could still have become valid. E2 82
    // is a proper start of a three-byte character, so cut short it is one piece and one U+FFFD. In
    // E0 80 AF the 80 is already out of range after E0, so each of the three bytes is a piece of
    // its own. A combining mark joins the piece before it: E9 CC 81 is one cluster of three bytes.
    const Case cases[] = {
        {"lone continuation", "a\x80z", "a" + fffd + "z", 3, "a"},
        {"two continuations", "\x80\xBF", fffd + fffd, 2, "\x80"},
        {"lead byte at the end", "x\xC3", "x" + fffd, 2, "x"},
        {"Latin-1 word", "\xE9t", fffd + "t", 2, "\xE9"},
        {"Latin-1 in a longer word", "D\xE9j\xE0 vu", "D" + fffd + "j" + fffd + " vu", 7, "D"},
        {"truncated three-byte sequence", "\xE2\x82z", fffd + "z", 2, "\xE2\x82"},
        {"truncated four-byte sequence", "\xF0\x9F\x98", fffd, 1, "\xF0\x9F\x98"},
        {"overlong slash", "\xC0\xAF", fffd + fffd, 2, "\xC0"},
        {"overlong three-byte", "\xE0\x80\xAF", fffd + fffd + fffd, 3, "\xE0"},
        {"surrogate", "\xED\xA0\x80", fffd + fffd + fffd, 3, "\xED"},
        {"beyond U+10FFFF", "\xF4\x90\x80\x80", fffd + fffd + fffd + fffd, 4, "\xF4"},
        {"bytes never in UTF-8", "\xFF\xFE", fffd + fffd, 2, "\xFF"},
        {"combining mark after a bad byte", "\xE9\xCC\x81!", fffd + "\xCC\x81!", 2, "\xE9\xCC\x81"},
        {"emoji sequence then a bad byte", "\xF0\x9F\x91\xA8\xE2\x80\x8D\xF0\x9F\x91\xA9\xFF",
         "\xF0\x9F\x91\xA8\xE2\x80\x8D\xF0\x9F\x91\xA9" + fffd, 2,
         "\xF0\x9F\x91\xA8\xE2\x80\x8D\xF0\x9F\x91\xA9"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_FALSE(Text::isValidUTF8(c.bytes));
        EXPECT_EQ(Text::repairedUTF8(c.bytes), c.repaired);
        EXPECT_TRUE(Text::isValidUTF8(c.repaired));
        EXPECT_EQ(Text::graphemeCount(c.bytes), c.graphemes);
        // Counting the raw bytes and counting the repaired text must agree, since each ill-formed
        // piece counts as one U+FFFD.
        EXPECT_EQ(Text::graphemeCount(c.repaired), c.graphemes);
        EXPECT_EQ(Text::graphemePrefix(c.bytes, 1), c.firstCluster);
        expectCutsInBytes(c.bytes);
        // Case mapping leaves the bad bytes where they were: repairing afterwards gives what
        // mapping the repaired text gives.
        EXPECT_EQ(Text::repairedUTF8(Text::lowercased(c.bytes)), Text::lowercased(c.repaired));
        EXPECT_EQ(Text::repairedUTF8(Text::uppercased(c.bytes)), Text::uppercased(c.repaired));
        // No case starts or ends with white space, so trimming must return the bytes untouched,
        // bad ones included.
        EXPECT_EQ(Text::trimmed(c.bytes), c.bytes);
    }
    // E9 is é in Latin-1, but here it is only a byte outside UTF-8: it is copied as it is and just
    // the t is mapped.
    EXPECT_EQ(Text::uppercased("\xE9t"), "\xE9T");
    EXPECT_EQ(Text::lowercased("KICK\xC3"), "kick\xC3");
    EXPECT_EQ(Text::trimmed(" \xE9 "), "\xE9");
}

TEST(Text, RepairMatchesPythonsReplacingDecoder) {
    // Python's decoder replaces each maximal subpart of an ill-formed sequence, as ours must.
    // The strings favour bytes where UTF-8's rules have edges (leads, continuation ranges,
    // surrogates, the end of the code space).
    const unsigned char edges[] = {'a',  0x7F, 0x80, 0x8F, 0x90, 0x9F, 0xA0, 0xBF, 0xC0,
                                   0xC1, 0xC2, 0xDF, 0xE0, 0xE1, 0xEC, 0xED, 0xEE, 0xEF,
                                   0xF0, 0xF1, 0xF3, 0xF4, 0xF5, 0xF8, 0xFE, 0xFF};
    // The fixed seed gives the same strings on every run with the same standard library, so a
    // failure can be repeated.
    std::mt19937 random(1770);
    // Length 0 is included, so some inputs are empty; each still takes a line of its own, a blank
    // one, in both files.
    std::uniform_int_distribution<int> length(0, 10), byte(0, 255), coin(0, 1);
    std::uniform_int_distribution<std::size_t> edge(0, std::size(edges) - 1);
    std::vector<std::string> inputs;
    for (int i = 0; i < 500; ++i) {
        std::string bytes;
        for (int n = length(random); n > 0; --n)
            bytes += static_cast<char>(coin(random) ? edges[edge(random)] : byte(random));
        inputs.push_back(bytes);
    }

    const SupportTest::ScratchFolder scratch;
    std::string lines;
    // Hex keeps one input to one line even when its bytes include a line feed or a NUL.
    for (const auto& bytes : inputs)
        lines += hex(bytes) + "\n";
    scratch.write("in.txt", lines);
    // For each line the script turns the hex into bytes, decodes them with U+FFFD for errors, and
    // writes the UTF-8 of the result as hex again, in the same order.
    scratch.write("repair.py", "import sys\n"
                               "with open(sys.argv[1]) as src, open(sys.argv[2], 'w') as out:\n"
                               "    for line in src:\n"
                               "        text = bytes.fromhex(line.strip()).decode('utf-8', 'replace')\n"
                               "        out.write(text.encode('utf-8').hex() + '\\n')\n");
    const auto path = [&](const char* name) { return fmt::format("'{}'", (scratch.path() / name).string()); };
    // Without a clean exit from Python there is nothing to compare with, so the test ends here.
    ASSERT_EQ(
        std::system(
            ("/usr/bin/python3 " + path("repair.py") + " " + path("in.txt") + " " + path("out.txt")).c_str()),
        0);

    std::ifstream out(scratch.path() / "out.txt");
    std::string line;
    std::size_t checked = 0;
    for (const auto& bytes : inputs) {
        // Lines and inputs are matched by position alone, so a missing line must end the test.
        ASSERT_TRUE(std::getline(out, line));
        SCOPED_TRACE(hex(bytes));
        EXPECT_EQ(hex(Text::repairedUTF8(bytes)), line);
        // Repair changes a text exactly when it is ill-formed, so validity must agree with repair
        // leaving the bytes alone. A U+FFFD already in the input is well-formed and counts as no
        // change.
        EXPECT_EQ(Text::isValidUTF8(bytes), Text::repairedUTF8(bytes) == bytes);
        expectCutsInBytes(bytes);
        ++checked;
    }
    EXPECT_EQ(checked, inputs.size());
}

TEST(Text, ReplacedAllReplacesEachOccurrenceOnceLeftToRight) {
    struct Case {
        std::string text, what, with, expected;
    };
    // In "aaa" the match at 0 turns the text into "ba" and the search goes on at 1, where a single
    // "a" is left: matches do not overlap.
    const Case cases[] = {
        {"a - b - c", " - ", "/", "a/b/c"},
        {"{title} {title}", "{title}", "{title}{title}", "{title}{title} {title}{title}"}, // never searched again
        {"aaa", "aa", "b", "ba"},
        {"unchanged", "", "x", "unchanged"}, // an empty pattern would otherwise never end
        {"", "x", "y", ""},
        {"Drums/Toms", "/", " \u203A ", "Drums \u203A Toms"},
    };
    for (const auto& c : cases) EXPECT_EQ(Text::replacedAll(c.text, c.what, c.with), c.expected) << c.text;
}

TEST(Text, ShownEscapesControlCharactersOnly) {
    struct Case {
        const char* name;
        std::string text, shown;
    };
    // A backslash in the input stays single, so a real line feed and the two characters \n look
    // alike once shown. The text with a NUL needs its length, 7, spelled out, or the string would
    // end at its first byte. U+200F, U+2065 and U+2070 lie just outside the escaped ranges and
    // must stay.
    const Case cases[] = {
        {"plain and accented text stays", "Caf\u00e9 \u2014 Keys|Pad \\ x", "Caf\u00e9 \u2014 Keys|Pad \\ x"},
        {"line ends and a tab", "a\nb\r\nc\td", "a\\nb\\r\\nc\\td"},
        {"other C0 controls and DEL", std::string("\x00\x1B[31m\x7F", 7), "\\x00\\x1B[31m\\x7F"},
        {"C1 controls, line and paragraph separators", "a\u0085b\u2028c\u2029d\u009F", "a\\u0085b\\u2028c\\u2029d\\u009F"},
        {"direction overrides and isolates", "Master \u202EFAIL\u202C \u2066x\u2069 \u202Ay",
         "Master \\u202EFAIL\\u202C \\u2066x\\u2069 \\u202Ay"},
        {"marks of direction and other punctuation stay", "a\u200Fb\u2014c\u2070\u2065",
         "a\u200Fb\u2014c\u2070\u2065"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(Support::Text::shown(c.text), c.shown);
    }
}

// A terminal that reads bytes takes 0x80 to 0x9F as controls (0x9B starts a command, as ESC [
// does): every byte of no well-formed UTF-8 sequence is written as the byte it is, while every
// well-formed character but the controls stays as it is.
TEST(Text, ShownWritesEachByteOfNoWellFormedSequenceAsThatByte) {
    struct Case {
        const char* name;
        std::string text, shown;
    };
    const Case cases[] = {
        {"a raw CSI", "Lead\x9B" "31mPASS", "Lead\\x9B31mPASS"},
        {"the first and the last raw C1 byte", "\x80" "a\x9F", "\\x80a\\x9F"},
        {"CSI in its UTF-8 form", "\xC2\x9B" "31m", "\\u009B31m"},
        {"lone continuation", "a\x80z", "a\\x80z"},
        {"two continuations", "\x80\xBF", "\\x80\\xBF"},
        {"lead byte at the end", "x\xC3", "x\\xC3"},
        {"truncated three-byte sequence", "\xE2\x82z", "\\xE2\\x82z"},
        {"truncated four-byte sequence", "\xF0\x9F\x98", "\\xF0\\x9F\\x98"},
        {"truncated lead before a whole character", "\xE2\xC3\xA9", "\\xE2\u00e9"},
        {"truncated lead before a C1 byte", "\xC3\xC2\x9B", "\\xC3\\u009B"},
        {"overlong slash", "\xC0\xAF", "\\xC0\\xAF"},
        {"overlong ESC [ as one character", "\xC1\x9B", "\\xC1\\x9B"},
        {"overlong three-byte", "\xE0\x80\xAF", "\\xE0\\x80\\xAF"},
        {"surrogate", "\xED\xA0\x80", "\\xED\\xA0\\x80"},
        {"beyond U+10FFFF", "\xF4\x90\x80\x80", "\\xF4\\x90\\x80\\x80"},
        {"bytes never in UTF-8", "\xF5\xF8\xFE\xFF", "\\xF5\\xF8\\xFE\\xFF"},
        {"Latin-1 words", "D\xE9j\xE0 vu", "D\\xE9j\\xE0 vu"},
        {"well-formed characters of every length stay",
         "Beyonc\u00e9 \u2014 \xF0\x9F\x91\xA8\xE2\x80\x8D\xF0\x9F\x91\xA9 \xF4\x8F\xBF\xBF",
         "Beyonc\u00e9 \u2014 \xF0\x9F\x91\xA8\xE2\x80\x8D\xF0\x9F\x91\xA9 \xF4\x8F\xBF\xBF"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string shown = Text::shown(c.text);
        EXPECT_EQ(shown, c.shown);
        EXPECT_TRUE(Text::isValidUTF8(shown));
        // Holds because the escapes are printable ASCII and a backslash is not escaped itself.
        EXPECT_EQ(Text::shown(shown), shown) << "shown twice reads as shown once";
    }
}

// A JSON line printed to a terminal: nothing in it a terminal obeys, and it reads back as the
// same value.
TEST(Text, ShownJSONIsTheSameJSONWithNothingATerminalObeys) {
    const std::string hostile = "Lead\x1B]0;owned\x07 \x1B[2J\r\x7F\u009B31m\u202EFAIL\u2066 Caf\u00e9";
    // dump() escapes the C0 controls but leaves DEL, U+009B and the direction characters raw, so
    // those are left for shownJSON to escape.
    const nlohmann::ordered_json value = {{"name", hostile}, {"tracks", {hostile, "Keys"}}};
    const std::string line = Text::shownJSON(value.dump());
    for (const char* control : {"\x1B", "\x07", "\r", "\x7F", "\u009B", "\u202E", "\u2066"})
        EXPECT_EQ(line.find(control), std::string::npos) << line;
    EXPECT_NE(line.find("Caf\u00e9"), std::string::npos) << line;
    // Parsing back to an equal value shows that the escapes are JSON's own: a \x1B inside a string
    // would make the parser throw.
    EXPECT_EQ(nlohmann::ordered_json::parse(line), value);

    // A byte of no UTF-8 sequence is read as U+FFFD, the line staying JSON.
    const std::string raw = Text::shownJSON("{\"name\":\"Lead\x9B" "31m\xC0\xAF\"}");
    EXPECT_EQ(nlohmann::ordered_json::parse(raw),
              nlohmann::ordered_json({{"name", "Lead" + fffd + "31m" + fffd + fffd}}));
}

// Each name, quoted as one word of a shell command, reaches the program whole through `sh -c`
// and runs nothing.
TEST(Text, ShellQuotedNamesArriveWholeAndRunNothing) {
    SupportTest::ScratchFolder scratch{"shell-quoted"};
    // The single quote is the one character that needs care inside single quotes: it's becomes
    // 'it'\''s'. The empty name must still arrive as an argument.
    const std::string names[] = {"$(touch PWNED)", "`touch PWNED`", "it's", "a'$(touch PWNED)'b", "'",
                                 "''", "say \"hi\"", "\\'; touch PWNED; #", "line\nend", "wow! !! !$",
                                 "*", "~", "-n", "", "tab\there $HOME ${PATH}"};
    for (const std::string& name : names) {
        SCOPED_TRACE(name);
        ChildProcess::Options options;
        // The commands hidden in the names would create PWNED in the working folder, which is
        // where the check below looks for it.
        options.workingFolder = scratch.path();
        // The shell reports how many arguments it got and then the first, so "1|" proves the name
        // stayed one word: an unquoted empty name would give 0. The -- keeps -n from being taken
        // as an option of set, and %s prints the name without reading it as a format.
        const auto quoted = ChildProcess::run(
            {"sh", "-c", "set -- " + Text::shellQuoted(name) + "; printf '%s|%s' \"$#\" \"$1\""}, options,
            std::chrono::seconds(30));
        EXPECT_TRUE(quoted.exit.succeeded()) << quoted.errors;
        EXPECT_EQ(quoted.output, "1|" + name);
        EXPECT_FALSE(std::filesystem::exists(scratch / "PWNED"));
    }
}
