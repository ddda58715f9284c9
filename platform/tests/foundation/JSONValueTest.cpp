/*
 * Checks JSONValue's parsing, encoding, accessors, equality and hashing, with Python's json module
 * as an independent judge of the text. Values travel both ways: ours are encoded and rewritten by
 * Python, and documents made by Python are parsed, encoded again and compared there. The remaining
 * tests pin the edges, such as where a double stops being written as an integer, which numbers fit
 * 64 bits, and which error kind a failure carries. Encoding fails with the transport kind and
 * parsing with the decoding kind.
 */
#include "platform/foundation/JSONValue.hpp"
#include "platform/foundation/KeloError.hpp"
#include "platform/testing/RunCommand.hpp"

#include <cmath>
#include <gtest/gtest.h>
#include <limits>
#include <unordered_set>

namespace KeloAPIKit {
namespace JSONValueTests {

constexpr double infinity = std::numeric_limits<double>::infinity();
constexpr double nan = std::numeric_limits<double>::quiet_NaN();

// Returns only the pieces that end in a newline; text after the last one is dropped. The callers
// end every line with one.
std::vector<std::string> lines(const std::string& text) {
    std::vector<std::string> result;
    std::size_t start = 0;
    for (std::size_t end; (end = text.find('\n', start)) != std::string::npos; start = end + 1)
        result.push_back(text.substr(start, end - start));
    return result;
}

TEST(JSONValueTest, EncodingIsWhatPythonWritesBack) {
    // Python re-writes our text canonically (sorted keys, compact); ours must already be that.
    const std::vector<JSONValue> values = {
        nullptr,
        true,
        3.0,
        -0.0,
        2.5,
        9007199254740991.0,
        -9007199254740991.0,
        1e300,
        0.1,
        1e-7,
        "",
        "quote \" backslash \\ slash / tab \t newline \n bell \x07 del \x7F",
        "\xC3\xA9\xE2\x80\x94\xF0\x9F\x8E\xA7",
        JSONValue::Array{},
        JSONValue::Object{},
        JSONValue::object({{"z", 1}, {"a", JSONValue::Array{1, "two", nullptr, false}}, {"\xC3\xA9", 2}, {"A", 3}}),
        JSONValue::object({{"hint", JSONValue::object({{"ids", JSONValue::stringArray({"d1", "d2"})}})}}),
    };
    // One value per line works because newlines inside strings are written as escapes.
    std::string input;
    for (const auto& value : values)
        input += value.encoded() + "\n";
    const std::string back = KeloAPIKitTest::runPython(
        "import json, sys\n"
        "for line in sys.stdin.read().split('\\n')[:-1]:\n"
        "    print(json.dumps(json.loads(line), sort_keys=True, separators=(',', ':'), ensure_ascii=False))\n",
        input);
    // Compares bytes, so key order, spacing, escapes and number format must all agree with
    // Python's.
    EXPECT_EQ(back, input);
    const auto written = lines(back);
    // Stops the test on a mismatch, since the loop below indexes both lists together.
    ASSERT_EQ(written.size(), values.size());
    for (std::size_t i = 0; i < values.size(); ++i)
        EXPECT_EQ(JSONValue::parse(written[i]), values[i]) << written[i];
}

TEST(JSONValueTest, ReadsWhatPythonWritesAndWritesTheSameValues) {
    // The fixed seed makes each run repeatable with the same Python generator. Integers stay
    // within 2^53 - 1 so that a double holds them exactly, and random bit patterns that give NaN
    // or infinity become 0.5. Below depth 4 only scalars are drawn, which ends the recursion.
    // Indented output has its line breaks turned into spaces, so each document takes one line.
    const std::string documents = KeloAPIKitTest::runPython(
        "import json, random, struct\n"
        "random.seed(14)\n"
        "def text():\n"
        "    return ''.join(random.choice(['a', 'Z', ' ', '\"', '\\\\', '/', '\\n', '\\x01', '\\x7f', '\\u00e9',\n"
        "                                  '\\u2014', '\\U0001f3a7', '\\u6f22']) for _ in range(random.randint(0, 8)))\n"
        "def number():\n"
        "    kind = random.randint(0, 3)\n"
        "    if kind == 0: return random.randint(-2**53 + 1, 2**53 - 1)\n"
        "    if kind == 1: return random.randint(-1000, 1000)\n"
        "    if kind == 2: return random.uniform(-1e6, 1e6)\n"
        "    x = struct.unpack('<d', random.getrandbits(64).to_bytes(8, 'little'))[0]\n"
        "    return x if x == x and abs(x) != float('inf') else 0.5\n"
        "def value(depth):\n"
        "    kind = random.randint(0, 6 if depth < 4 else 3)\n"
        "    if kind == 0: return None\n"
        "    if kind == 1: return random.random() < 0.5\n"
        "    if kind == 2: return number()\n"
        "    if kind == 3: return text()\n"
        "    if kind == 4: return [value(depth + 1) for _ in range(random.randint(0, 4))]\n"
        "    return {text(): value(depth + 1) for _ in range(random.randint(0, 4))}\n"
        "for _ in range(300):\n"
        "    print(json.dumps(value(0), ensure_ascii=random.random() < 0.5, indent=random.choice([None, 1])).replace('\\n', ' '))\n",
        "");
    const auto texts = lines(documents);
    ASSERT_EQ(texts.size(), 300u);
    std::string pairs;
    for (const auto& text : texts) {
        const JSONValue value = JSONValue::parse(text);
        // Catches a loss between our own encoder and parser, before Python compares the two texts.
        EXPECT_EQ(JSONValue::parse(value.encoded()), value) << text;
        pairs += text + "\n" + value.encoded() + "\n";
    }
    // Even lines hold the original and odd lines our rewrite, so items i and i + 1 form a pair.
    // They are compared as parsed values because spacing, escapes and key order may differ.
    const std::string verdict = KeloAPIKitTest::runPython(
        "import json, sys\n"
        "items = sys.stdin.read().split('\\n')[:-1]\n"
        "bad = [items[i] for i in range(0, len(items), 2) if json.loads(items[i]) != json.loads(items[i + 1])]\n"
        "print(len(items) // 2, 'documents,', len(bad), 'differ', bad[:3])\n",
        pairs);
    EXPECT_EQ(verdict, "300 documents, 0 differ []\n");
}

TEST(JSONValueTest, NumbersAreWrittenAsIntegersOnlyWhenExact) {
    struct Case {
        double number;
        const char* text;
        const char* pythonType;
    };
    // Whole numbers up to 2^53 - 1 in size are written as integers. From 9007199254740992, which
    // is 2^53, neighbouring integers share a double, so the exponent form is used and Python reads
    // a float. Negative zero loses its sign.
    const Case cases[] = {
        {3.0, "3", "int"},
        {-0.0, "0", "int"},
        {2.5, "2.5", "float"},
        {-9007199254740991.0, "-9007199254740991", "int"},
        {9007199254740992.0, "9.007199254740992e+15", "float"},
        {-9007199254740992.0, "-9.007199254740992e+15", "float"},
        {1e20, "1e+20", "float"},
    };
    std::string written, types;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(JSONValue(c.number).encoded(), c.text);
        written += JSONValue(c.number).encoded() + "\n";
        types += std::string(c.pythonType) + "\n";
    }
    EXPECT_EQ(KeloAPIKitTest::runPython("import json, sys\n"
                                        "for line in sys.stdin.read().split():\n"
                                        "    print(type(json.loads(line)).__name__)\n",
                                        written),
              types);
    // Twenty digits keep only what a double holds.
    const JSONValue big = JSONValue::parse("12345678901234567890");
    EXPECT_EQ(big.numberValue(), 12345678901234567890.0);
    EXPECT_EQ(big.encoded(), "1.2345678901234567e+19");
    // JSON has no way to write these three. Each is placed inside an array to show that the
    // failure also comes out of a nested value.
    for (double bad : {infinity, -infinity, nan}) {
        try {
            (void)JSONValue(JSONValue::Array{1, bad}).encoded();
            // Reached only if nothing was thrown, which would otherwise pass unnoticed.
            ADD_FAILURE() << "encoded " << bad;
        } catch (const KeloError& error) {
            EXPECT_EQ(error.kind(), KeloError::Kind::transport);
        }
    }
}

TEST(JSONValueTest, EachJSONKindReadsAsItsOwnCaseOnly) {
    // The number 1, true and the string "1" are easily converted into one another, so these three
    // show that no accessor does so.
    const JSONValue one = JSONValue::parse("1"), flag = JSONValue::parse("true"), text = JSONValue::parse("\"1\"");
    EXPECT_EQ(one.kind(), JSONValue::Kind::number);
    EXPECT_EQ(flag.kind(), JSONValue::Kind::boolean);
    EXPECT_EQ(text.kind(), JSONValue::Kind::string);
    EXPECT_EQ(one.boolValue(), std::nullopt);
    // Strings are handed out by pointer, so a wrong kind gives nullptr here and nullopt from the
    // number and boolean accessors.
    EXPECT_EQ(one.stringValue(), nullptr);
    EXPECT_EQ(flag.numberValue(), std::nullopt);
    EXPECT_EQ(flag.intValue(), std::nullopt);
    EXPECT_EQ(text.numberValue(), std::nullopt);
    EXPECT_EQ(JSONValue::parse("null"), JSONValue());
    EXPECT_EQ(JSONValue::parse(" [1, {\"a\": null}] ").arrayValue()->size(), 2u);
}

TEST(JSONValueTest, IntValueTruncatesAndNeverOverflows) {
    // The range ends are uneven: -2^63 fits, but 2^63 is one more than the largest value and gives
    // nullopt. Converting a double outside the range is undefined in C++, so it must be checked
    // first. The literal 9007199254740993.0 is already rounded to ...992 before the call.
    const std::pair<double, std::optional<std::int64_t>> cases[] = {
        {2.9, 2},
        {-2.9, -2},
        {-0.0, 0},
        {9007199254740993.0, 9007199254740992},
        {-9223372036854775808.0, std::numeric_limits<std::int64_t>::min()},
        {9223372036854775808.0, std::nullopt},
        {1e19, std::nullopt},
        {-1e19, std::nullopt},
        {infinity, std::nullopt},
        {-infinity, std::nullopt},
        {nan, std::nullopt},
    };
    for (const auto& [number, expected] : cases) {
        SCOPED_TRACE(number);
        EXPECT_EQ(JSONValue(number).intValue(), expected);
    }
}

TEST(JSONValueTest, MemberOnlyOfObjectsThatHoldTheKey) {
    const JSONValue object = JSONValue::object({{"id", "d1"}, {"n", nullptr}});
    ASSERT_NE(object.member("id"), nullptr);
    EXPECT_EQ(*object.member("id")->stringValue(), "d1");
    // A member that holds null is found and has the null kind, while a missing key gives no
    // pointer at all.
    EXPECT_EQ(object.member("n")->kind(), JSONValue::Kind::null);
    EXPECT_EQ(object.member("missing"), nullptr);
    // The array contains the text "id", but only the keys of an object count.
    EXPECT_EQ(JSONValue(JSONValue::Array{"id"}).member("id"), nullptr);
    EXPECT_EQ(JSONValue("id").member("id"), nullptr);
    EXPECT_EQ(JSONValue(JSONValue::Object{}).member("id"), nullptr);
    EXPECT_EQ(JSONValue::stringArray({}), JSONValue(JSONValue::Array{}));
    // A repeated key is refused rather than letting one of the two values win.
    EXPECT_THROW(JSONValue::object({{"a", 1}, {"a", 2}}), std::invalid_argument);
}

TEST(JSONValueTest, EqualityAndHashIgnoreMemberOrderAndTheSignOfZero) {
    const JSONValue a = JSONValue::parse(R"({"a":1,"b":[true,null],"c":{"x":"y","z":0}})");
    // The same content as above with the members reordered, 1 written as 1.0 and 0 as -0.0.
    const JSONValue b = JSONValue::parse(R"({"c":{"z":-0.0,"x":"y"},"b":[true,null],"a":1.0})");
    EXPECT_EQ(a, b);
    // Equal values must hash alike, or an unordered_set could keep both.
    EXPECT_EQ(a.hash(), b.hash());
    EXPECT_EQ(JSONValue(0.0), JSONValue(-0.0));
    EXPECT_EQ(JSONValue(0.0).hash(), JSONValue(-0.0).hash());
    EXPECT_NE(JSONValue::parse("[1,2]"), JSONValue::parse("[2,1]"));
    // NaN differs even from itself, as it does for plain doubles.
    EXPECT_NE(JSONValue(nan), JSONValue(nan));
    EXPECT_NE(JSONValue(1), JSONValue(true));
    EXPECT_NE(JSONValue("1"), JSONValue(1));
    EXPECT_NE(JSONValue(), JSONValue(false));
    EXPECT_NE(JSONValue::parse(R"({"a":1})"), JSONValue::parse(R"({"a":1,"b":1})"));
    const std::unordered_set<JSONValue> set = {a, b, JSONValue(0.0), JSONValue(-0.0), JSONValue("x")};
    // a and b fall together, as do the two zeros, so five entries leave three.
    EXPECT_EQ(set.size(), 3u);
}

TEST(JSONValueTest, HostileInputFailsWithTheKitsError) {
    // The nested inputs would exhaust the stack of a parser that recursed without a limit, so they
    // have to end in an error instead. 1e400 and four hundred nines exceed the largest double,
    // about 1.8e308, and are refused rather than read as infinity.
    const std::pair<const char*, std::string> cases[] = {
        {"deep nesting", std::string(100000, '[') + std::string(100000, ']')},
        {"deep objects", [] {
             std::string text;
             // Builds 50,000 nested objects with the number 1 at the centre; the text is well
             // formed, so only its depth can be the reason to refuse it.
             for (int i = 0; i < 50000; ++i)
                 text += "{\"a\":";
             return text + "1" + std::string(50000, '}');
         }()},
        {"invalid UTF-8", "\"\xFF\xFE\""},
        {"overlong UTF-8", "\"\xC0\xAF\""},
        {"lone surrogate escape", "\"\\ud800\""},
        {"huge exponent", "1e400"},
        {"huge negative", "-1e400"},
        {"four hundred digits", std::string(400, '9')},
        {"empty", ""},
        {"not JSON", "NaN"},
        {"trailing comma", "[1,]"},
        {"two values", "1 2"},
    };
    for (const auto& [name, text] : cases) {
        SCOPED_TRACE(name);
        try {
            (void)JSONValue::parse(text);
            ADD_FAILURE() << "parsed";
        } catch (const KeloError& error) {
            // Every kind of bad input must arrive as this one error kind; another exception type
            // would escape the handler and fail the test.
            EXPECT_EQ(error.kind(), KeloError::Kind::decoding);
            EXPECT_FALSE(error.text().empty());
        }
    }
}

} // namespace JSONValueTests
} // namespace KeloAPIKit
