/*
 * Checks a coder that writes structs as JSON and reads them back, guided by the list of fields
 * each struct returns from fields(). The records below mix required, defaulted and optional
 * fields, nested records, lists, maps and values with a coding of their own. Options passed to
 * each call choose the key style, how absent fields are treated, what happens to unknown keys and
 * what happens to integers too large to hold. A failed read throws CodingError, whose kind, path
 * and two renderings the tests compare word for word, so a change of wording in the coder shows up
 * here.
 */
#include "support/coding/RecordCoder.hpp"

#include <cstdint>
#include <gtest/gtest.h>
#include <limits>
#include <map>
#include <optional>
#include <string>
#include <tuple>
#include <vector>

using namespace Support;

namespace {

enum class Colour { red, green };

// Covers the three ways a field may be absent: "id" is required, "tags" and "weight" keep their
// initialisers, and the optionals become empty. The weight starts at 1.5 rather than 0, so a
// reader that put in a plain zero would be noticed.
struct Item {
    std::string id;
    std::optional<std::string> label;
    std::vector<std::string> tags;
    double weight = 1.5;
    std::optional<Colour> colour;

    // The order of this list is visible: it is the key order when writing to ordered_json.
    static constexpr auto fields() {
        return std::tuple{Field{"id", &Item::id}, Field{"label", &Item::label},
                          Field{"tags", &Item::tags, Presence::defaulted},
                          Field{"weight", &Item::weight, Presence::defaulted}, Field{"colour", &Item::colour}};
    }
    // Compares every member, so a round trip that loses or changes any of them fails. Comparing
    // doubles exactly works here because 1.5 and 2.0 have exact binary forms.
    bool operator==(const Item&) const = default;
};

// Only "counts" may be absent in a strict read. The initialisers of "expiresAt" and "paid" do not
// make those fields optional; they supply the value when a lenient read finds nothing.
struct Order {
    std::string orderId;
    std::int64_t expiresAt = 0;
    bool paid = false;
    std::vector<Item> items;
    std::map<std::string, std::int64_t> counts;

    static constexpr auto fields() {
        return std::tuple{Field{"orderId", &Order::orderId}, Field{"expiresAt", &Order::expiresAt},
                          Field{"paid", &Order::paid}, Field{"items", &Order::items},
                          Field{"counts", &Order::counts, Presence::defaulted}};
    }
    bool operator==(const Order&) const = default;
};

// A value whose coding is its own: "3/4" as text.
struct Ratio {
    std::int64_t over = 0, under = 1;
    nlohmann::json toJSON() const { return std::to_string(over) + "/" + std::to_string(under); }
    // Reads the text through the coder with the path it was given, so a value that is not text
    // fails with its place in the document. For "3/4" the slash is at 1, which gives 3 and 4.
    static Ratio fromJSON(const nlohmann::json& json, const CodingPath& path) {
        const std::string text = RecordCoder::read<std::string>(json, path);
        const auto slash = text.find('/');
        // The last argument replaces the standard wording of the error; the path is still carried
        // along with it.
        if (slash == std::string::npos)
            throw CodingError(CodingError::Kind::unknownValue, path, CodingError::Expected::string,
                              "no ratio in " + text);
        return {std::stoll(text.substr(0, slash)), std::stoll(text.substr(slash + 1))};
    }
    bool operator==(const Ratio&) const = default;
};

// Written name first, read id first.
struct Badge {
    std::string name;
    std::string id;
    std::optional<std::int64_t> rank;

    static constexpr auto fields() {
        return std::tuple{Field{"name", &Badge::name}, Field{"id", &Badge::id}, Field{"rank", &Badge::rank}};
    }
    // Names the same members as fields() in another order. It decides which bad key is reported
    // first and leaves the written order alone, so a member added to one list belongs in the other
    // too.
    static constexpr auto readOrder() {
        return std::tuple{Field{"id", &Badge::id}, Field{"rank", &Badge::rank}, Field{"name", &Badge::name}};
    }
    bool operator==(const Badge&) const = default;
};

// The smallest record: an empty field list asks nothing of the JSON, not even that it is an
// object.
struct Empty {
    static constexpr auto fields() { return std::tuple{}; }
    bool operator==(const Empty&) const = default;
};

// Sets the key style only. The other options keep their defaults, which the tests below show to be
// strict reading with unknown keys ignored.
const CodingOptions wire{KeyStyle::snakeCase};

// The first item fills every field and the second leaves out what it can, so one sample shows both
// forms. The values follow the declaration order of the members, so moving a member in Order or
// Item changes what they mean.
Order sampleOrder() {
    return {"A-1",
            1767225600,
            true,
            {{"a", "First", {"x", "y"}, 2.0, Colour::green}, {"b", std::nullopt, {}, 1.5, std::nullopt}},
            {{"a", 1}, {"b", -2}}};
}

} // namespace

// Teaches the coder an enumeration, which has no field list. It has to stand before the first test
// that reads or writes an Item, since a specialisation must be declared before a use that would
// instantiate the general template.
template <> struct Support::ValueCoding<Colour> {
    static nlohmann::json write(Colour colour) { return colour == Colour::red ? "red" : "green"; }
    static Colour read(const nlohmann::json& json, const CodingPath& path) {
        // Comparing with a string is false for JSON of any other type, so a number also falls
        // through to the throw and is reported as an unknown colour.
        if (json == "red") return Colour::red;
        if (json == "green") return Colour::green;
        throw CodingError(CodingError::Kind::unknownValue, path, CodingError::Expected::string,
                          "unknown colour " + json.dump());
    }
};

TEST(RecordCoder, BothKeyStylesAndOrdersComeFromOneList) {
    const Order order = sampleOrder();
    // The default JSON type sorts its keys, hence the alphabetical order at each level. Item "b"
    // shows what is left out: its empty optionals vanish, while the empty list and the weight
    // equal to its default are still written.
    const std::string snake =
        R"({"counts":{"a":1,"b":-2},"expires_at":1767225600,"items":[{"colour":"green","id":"a","label":"First",)"
        R"("tags":["x","y"],"weight":2.0},{"id":"b","tags":[],"weight":1.5}],"order_id":"A-1","paid":true})";
    EXPECT_EQ(RecordCoder::write(order, wire).dump(), snake);
    EXPECT_EQ(RecordCoder::read<Order>(nlohmann::json::parse(snake), wire), order);

    // The same field list serves both styles; only the options differ.
    const nlohmann::json camel = RecordCoder::write(order, {KeyStyle::camelCase});
    EXPECT_TRUE(camel.contains("orderId") && camel.contains("expiresAt"));
    EXPECT_EQ(RecordCoder::read<Order>(camel, {KeyStyle::camelCase}), order);
    EXPECT_EQ(RecordCoder::write(order), camel); // field names are camelCase already

    // Pinned order: the fields' order, nested records included.
    EXPECT_EQ(RecordCoder::write<nlohmann::ordered_json>(order.items[0], wire).dump(),
              R"({"id":"a","label":"First","tags":["x","y"],"weight":2.0,"colour":"green"})");

    // A record without fields reads from any JSON and writes an empty object.
    for (const char* text : {"null", "[]", "5", "{\"x\":1}"})
        EXPECT_EQ(RecordCoder::read<Empty>(nlohmann::json::parse(text)), Empty{}) << text;
    // An empty object, not null, which is what a JSON value holds when nothing was put into it.
    EXPECT_EQ(RecordCoder::write(Empty{}).dump(), "{}");
}

TEST(RecordCoder, ARecordMayReadItsKeysInAnOrderOfItsOwn) {
    const Badge badge{"Gold", "b1", 2};
    EXPECT_EQ(RecordCoder::write<nlohmann::ordered_json>(badge).dump(), R"({"name":"Gold","id":"b1","rank":2})");
    // The order of keys in the text plays no part; the reader looks each one up by name.
    EXPECT_EQ(RecordCoder::read<Badge>(nlohmann::json::parse(R"({"rank":2,"id":"b1","name":"Gold"})")), badge);
    struct Case {
        const char* name;
        const char* json;
        const char* failingKey;
    };
    // In the first case "id" is absent and is looked for first. In the second it is fine, and
    // "rank" comes next. Reading in the order of fields() would have reported "name" both times.
    const Case cases[] = {
        {"every key bad: the first read", R"({"name":1,"rank":"x"})", "id"},
        {"name and rank bad: rank is read before name", R"({"id":"b1","name":1,"rank":"x"})", "rank"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        try {
            RecordCoder::read<Badge>(nlohmann::json::parse(c.json));
            ADD_FAILURE() << "read";
        } catch (const CodingError& error) {
            EXPECT_EQ(error.path().text(), c.failingKey);
        }
    }
}

TEST(RecordCoder, KeyStyles) {
    struct Case {
        const char* name;
        KeyStyle style;
        const char* key;
    };
    // Going to snake_case, a run of capitals is one word, and its last capital starts the next
    // word when a small letter follows: "URLValue" splits into URL and Value. Going to camelCase,
    // the letters after an underscore are recased, so "ID" becomes "Id", while underscores at
    // either end survive. A name without underscores stays as it is, capitals included.
    const Case cases[] = {{"saveOnClose", KeyStyle::snakeCase, "save_on_close"},
                          {"pathToAAF", KeyStyle::snakeCase, "path_to_aaf"},
                          {"URLValue", KeyStyle::snakeCase, "url_value"},
                          {"session_ID", KeyStyle::camelCase, "sessionId"},
                          {"_private_key_", KeyStyle::camelCase, "_privateKey_"},
                          {"integratedLUFS", KeyStyle::camelCase, "integratedLUFS"},
                          {"as_Written", KeyStyle::asWritten, "as_Written"}};
    for (const Case& c : cases)
        EXPECT_EQ(styledKey(c.name, c.style), c.key) << c.name;
}

// Each case has one fault, and the error must render it twice: description() writes a list index
// as "items[2].id", decodingText() as "items.[2].id".
TEST(RecordCoder, FailuresCarryThePathAndRenderBothWays) {
    using K = CodingError::Kind;
    struct Case {
        const char* name;
        const char* json;
        CodingOptions options;
        K kind;
        const char* description;
        const char* decodingText;
    };
    // Differs from the wire options only in refusing unknown keys, which one case needs.
    const CodingOptions refusing{KeyStyle::snakeCase, Leniency::strict, UnknownKeys::refuse};
    // A null and a missing key share a description but differ in kind and decodingText.
    // 9223372036854775808 is one past the largest int64 and must not wrap to a negative number. At
    // the top of the document the path is empty, so the texts speak of "a JSON object" and
    // "value". In the last case "orderId" is ignored as unknown, which leaves "order_id" missing.
    const Case cases[] = {
        {"missing in a list", R"({"order_id":"A","expires_at":1,"paid":false,"items":[{"id":"a"},{"id":"b"},{}]})",
         wire, K::missing, "'items[2].id' is missing", "missing items.[2].id"},
        {"null integer", R"({"order_id":"A","expires_at":null,"paid":false,"items":[]})", wire, K::null,
         "'expires_at' is missing", "expires_at is null, expected Int"},
        {"number for text", R"({"order_id":5,"expires_at":1,"paid":false,"items":[]})", wire, K::wrongType,
         "'order_id' is not a string", "order_id is not String"},
        {"fraction for integer", R"({"order_id":"A","expires_at":1.5,"paid":false,"items":[]})", wire,
         K::wrongType, "'expires_at' is not an integer", "expires_at is not Int"},
        {"integer past int64", R"({"order_id":"A","expires_at":9223372036854775808,"paid":false,"items":[]})",
         wire, K::wrongType, "'expires_at' is not an integer", "expires_at is not Int"},
        {"zero for a truth value", R"({"order_id":"A","expires_at":1,"paid":0,"items":[]})", wire, K::wrongType,
         "'paid' is not true or false", "paid is not Bool"},
        {"text for a number", R"({"order_id":"A","expires_at":1,"paid":true,"items":[{"id":"a","weight":"2"}]})",
         wire, K::wrongType, "'items[0].weight' is not a number", "items.[0].weight is not Double"},
        {"object for a list", R"({"order_id":"A","expires_at":1,"paid":true,"items":{}})", wire, K::wrongType,
         "'items' is not an array", "items is not Array"},
        {"map value", R"({"order_id":"A","expires_at":1,"paid":true,"items":[],"counts":{"a":"1"}})", wire,
         K::wrongType, "'counts.a' is not an integer", "counts.a is not Int"},
        {"list for the record", "[]", wire, K::wrongType, "expected a JSON object", "value is not Dictionary"},
        {"unknown enumeration name",
         R"({"order_id":"A","expires_at":1,"paid":true,"items":[{"id":"a","colour":"mauve"}]})", wire,
         K::unknownValue, "unknown colour \"mauve\"", "unknown colour \"mauve\""},
        {"unknown key refused", R"({"order_id":"A","expires_at":1,"paid":true,"items":[{"id":"a","size":3}]})",
         refusing, K::unknownKey, "'items[0].size' is not a known key", "unknown key items.[0].size"},
        {"camelCase key read as snake", R"({"orderId":"A","expires_at":1,"paid":true,"items":[]})", wire,
         K::missing, "'order_id' is missing", "missing order_id"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        try {
            RecordCoder::read<Order>(nlohmann::json::parse(c.json), c.options);
            ADD_FAILURE() << "read without error";
        } catch (const CodingError& error) {
            EXPECT_EQ(error.kind(), c.kind);
            EXPECT_EQ(error.description(), c.description);
            // Code that catches a plain std::exception sees the same text.
            EXPECT_EQ(std::string(error.what()), c.description);
            EXPECT_EQ(error.decodingText(), c.decodingText);
        }
    }
    // The same keys pass when unknown keys are ignored.
    EXPECT_NO_THROW(RecordCoder::read<Order>(
        nlohmann::json::parse(R"({"order_id":"A","expires_at":1,"paid":true,"items":[{"id":"a","size":3}]})"),
        wire));
}

// A case gives one expected record, and a flag says whether a strict read accepts the same JSON.
TEST(RecordCoder, StrictAndLenientReading) {
    struct Case {
        const char* name;
        const char* json;
        bool strictReads;
        Order lenient;
    };
    // Lenient reading leaves a required field that is null or absent at its initialiser: a null
    // "order_id" gives empty text, while "expires_at" still reads as 7. For a defaulted field,
    // null counts as absent even in a strict read.
    const Case cases[] = {
        {"everything absent", "{}", false, Order{}},
        {"required null, defaulted absent", R"({"order_id":null,"expires_at":7,"paid":true,"items":[]})", false,
         Order{"", 7, true, {}, {}}},
        {"only defaulted and optional absent", R"({"order_id":"A","expires_at":7,"paid":true,"items":[{"id":"i"}]})",
         true, Order{"A", 7, true, {Item{"i", std::nullopt, {}, 1.5, std::nullopt}}, {}}},
        {"defaulted null", R"({"order_id":"A","expires_at":7,"paid":true,"items":[],"counts":null})", true,
         Order{"A", 7, true, {}, {}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto json = nlohmann::json::parse(c.json);
        EXPECT_EQ(RecordCoder::read<Order>(json, {KeyStyle::snakeCase, Leniency::lenient}), c.lenient);
        // Where the strict read succeeds it must give the same record as the lenient one: leniency
        // may change whether a read fails, not what it yields.
        if (c.strictReads)
            EXPECT_EQ(RecordCoder::read<Order>(json, wire), c.lenient);
        else
            EXPECT_THROW(RecordCoder::read<Order>(json, wire), CodingError);
    }
    // Leniency forgives absence, never a wrong type.
    EXPECT_THROW(RecordCoder::read<Order>(nlohmann::json::parse(R"({"paid":"yes"})"),
                                          {KeyStyle::snakeCase, Leniency::lenient}),
                 CodingError);
}

TEST(RecordCoder, IntegersStayExact) {
    // 9007199254740993 is 2^53 + 1, the first whole number a double cannot hold. Passing through a
    // double would turn it into ...992, so these values show that integers stay integers all the
    // way.
    const std::int64_t values[] = {std::numeric_limits<std::int64_t>::min(), -9007199254740993, -1, 0,
                                   9007199254740993, std::numeric_limits<std::int64_t>::max()};
    for (const std::int64_t value : values) {
        SCOPED_TRACE(value);
        Order order;
        order.expiresAt = value;
        const std::string text = RecordCoder::write(order).dump();
        // The comma is part of the search so that a longer number starting with the same digits
        // does not match. One does follow, because "items" sorts after "expiresAt".
        EXPECT_NE(text.find("\"expiresAt\":" + std::to_string(value) + ","), std::string::npos) << text;
        EXPECT_EQ(RecordCoder::read<Order>(nlohmann::json::parse(text)).expiresAt, value);
    }
    // A whole number written with a fraction or exponent still reads, within range only.
    EXPECT_EQ(RecordCoder::read<std::int64_t>(nlohmann::json::parse("1e3")), 1000);
    EXPECT_EQ(RecordCoder::read<std::int64_t>(nlohmann::json::parse("-2.0")), -2);
    // The first three lie just outside int64, whose top is about 9.223e18. The rest are a
    // fraction, a number written as text, and a truth value, which must not read as 1.
    for (const char* text : {"9.3e18", "-9.3e18", "9223372036854775808", "0.5", "\"1\"", "true"}) {
        SCOPED_TRACE(text);
        EXPECT_THROW(RecordCoder::read<std::int64_t>(nlohmann::json::parse(text)), CodingError);
    }
}

TEST(RecordCoder, IntegerFieldsOutOfRangeCanReadAsAbsent) {
    // With this last option, a field whose integer does not fit is treated as if its key were not
    // there. What follows then depends on the field: empty, its default, or an error.
    const CodingOptions absent{KeyStyle::asWritten, Leniency::strict, UnknownKeys::ignore,
                               IntegersOutOfRange::absent};
    // One field for each kind of presence, so a single number shows all three outcomes. The
    // version starts at 1 and the total at 0, which tells the two initialisers apart.
    struct Sizes {
        std::optional<std::int64_t> size;
        std::int64_t version = 1;
        std::int64_t total = 0;
        static constexpr auto fields() {
            return std::tuple{Field{"size", &Sizes::size}, Field{"version", &Sizes::version, Presence::defaulted},
                              Field{"total", &Sizes::total}};
        }
    };
    struct Case {
        const char* number;
        bool outOfRange;
        std::int64_t inRange = 0;
    };
    // How the parser stores a number depends on its size: as an integer, as an unsigned integer,
    // or as a double. The range check has to hold for each form. The limits themselves are in
    // range, and so are whole numbers written with an exponent, such as 4e3.
    const Case cases[] = {
        {"1e30", true},
        {"-1e30", true},
        {"18446744073709551616", true},        // past uint64: a double
        {"18446744073709551615", true},        // an unsigned integer
        {"9223372036854775808", true},         // one past the top, still an unsigned integer
        {"-9223372036854775809", true},        // one below the bottom: a double rounded to -2^63
        {"9.3e18", true},
        {"9223372036854775807", false, std::numeric_limits<std::int64_t>::max()},
        {"-9223372036854775808", false, std::numeric_limits<std::int64_t>::min()},
        {"-9.2e18", false, -9'200'000'000'000'000'000},
        {"4e3", false, 4000},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.number);
        const std::string number = c.number;
        // Puts the number in all three fields, the required one included.
        const auto all = nlohmann::json::parse(R"({"size":)" + number + R"(,"version":)" + number +
                                               R"(,"total":)" + number + "}");
        // Keeps the required total at 7, so the other two fields can be seen reading as absent
        // without the whole read failing.
        const auto withTotal = nlohmann::json::parse(R"({"size":)" + number + R"(,"version":)" + number +
                                                     R"(,"total":7})");
        if (c.outOfRange) {
            const Sizes sizes = RecordCoder::read<Sizes>(withTotal, absent);
            EXPECT_EQ(sizes.size, std::nullopt);
            // The initialiser of the defaulted field, not a clipped or wrapped form of the number.
            EXPECT_EQ(sizes.version, 1);
            EXPECT_EQ(sizes.total, 7);
            try {
                RecordCoder::read<Sizes>(all, absent);
                ADD_FAILURE() << "a required integer out of range read";
            } catch (const CodingError& error) {
                // The kind is missing rather than wrongType, since the number counts as absent and
                // a strict read requires this field.
                EXPECT_EQ(error.kind(), CodingError::Kind::missing);
                EXPECT_EQ(error.decodingText(), "missing total");
            }
            CodingOptions lenient = absent;
            lenient.leniency = Leniency::lenient;
            // Absent and lenient together leave the required field at its initialiser.
            EXPECT_EQ(RecordCoder::read<Sizes>(all, lenient).total, 0);
            // Unless asked, such a number fails its field as before.
            try {
                RecordCoder::read<Sizes>(withTotal);
                ADD_FAILURE() << "an integer out of range read by default";
            } catch (const CodingError& error) {
                // "size" is first in the field list, so it is the one reported, and being optional
                // does not excuse it.
                EXPECT_EQ(error.decodingText(), "size is not Int");
            }
        } else {
            // Numbers that fit must read alike with and without the option.
            for (const CodingOptions& options : {absent, CodingOptions{}}) {
                const Sizes sizes = RecordCoder::read<Sizes>(all, options);
                EXPECT_EQ(sizes.size, c.inRange);
                EXPECT_EQ(sizes.version, c.inRange);
                EXPECT_EQ(sizes.total, c.inRange);
            }
        }
    }

    // What is no integer at all still fails, in range or not, and so does a number out of range
    // inside a list or map: dropping it would shift or hide its neighbours.
    struct Failure {
        const char* json;
        const char* decodingText;
    };
    const Failure failures[] = {
        {R"({"expires_at":3.5})", "expires_at is not Int"},
        {R"({"expires_at":"1e30"})", "expires_at is not Int"},
        {R"({"expires_at":1,"counts":{"a":1,"b":1e30}})", "counts.b is not Int"},
    };
    for (const Failure& f : failures) {
        SCOPED_TRACE(f.json);
        try {
            // The lenient read keeps the absent "order_id" and "items" from failing first, so the
            // error comes from the field under test.
            RecordCoder::read<Order>(nlohmann::json::parse(f.json), {KeyStyle::snakeCase, Leniency::lenient,
                                                                     UnknownKeys::ignore, IntegersOutOfRange::absent});
            ADD_FAILURE() << "read without error";
        } catch (const CodingError& error) {
            EXPECT_EQ(error.kind(), CodingError::Kind::wrongType);
            EXPECT_EQ(error.decodingText(), f.decodingText);
        }
    }
    // An element of a list is refused too: leaving it out would turn two entries into one.
    EXPECT_THROW(
        RecordCoder::read<std::vector<std::int64_t>>(nlohmann::json::parse("[1,18446744073709551616]"), absent),
        CodingError);
}

TEST(RecordCoder, ValuesWithACodingOfTheirOwnKeepThePath) {
    using Ratios = std::map<std::string, std::vector<Ratio>>;
    // The custom value sits in a list inside a map, so its path has two steps, a key and an index.
    const Ratios ratios{{"tempo", {{3, 4}, {6, 8}}}};
    const nlohmann::json json = RecordCoder::write(ratios);
    EXPECT_EQ(json.dump(), R"({"tempo":["3/4","6/8"]})");
    EXPECT_EQ(RecordCoder::read<Ratios>(json), ratios);
    try {
        RecordCoder::read<Ratios>(nlohmann::json::parse(R"({"tempo":["3/4",7]})"));
        ADD_FAILURE() << "read without error";
    } catch (const CodingError& error) {
        // The custom reader read its text through the coder at the path it was given.
        EXPECT_EQ(error.description(), "'tempo[1]' is not a string");
        // A path compares step by step, and an index is held as a number rather than as text.
        EXPECT_EQ(error.path(), CodingPath({std::string("tempo"), std::size_t{1}}));
    }
    try {
        RecordCoder::read<Ratios>(nlohmann::json::parse(R"({"tempo":["34"]})"));
        ADD_FAILURE() << "read without error";
    } catch (const CodingError& error) {
        EXPECT_EQ(error.kind(), CodingError::Kind::unknownValue);
        // The custom wording appears as given, without the path, so a caller who needs the place
        // must ask path() for it.
        EXPECT_EQ(error.description(), "no ratio in 34");
        EXPECT_EQ(error.path().text(), "tempo[0]");
    }
}
