/*
 * Exercises a block edit from construction to answer: factories or designated initializers build
 * the edit, missingField judges whether it is complete, and body or the record coder turns it into
 * JSON. The later tests decode the answers that carry a list of blocks. Most checks are rows of a
 * table, and SCOPED_TRACE puts the row's name into a failure message. JSON passes through the
 * shared helpers decoded, encoded and decodeFailure, the last of which returns the outcome as text
 * so that a table can compare it. The tests share no state, so their order does not matter.
 */
#include "platform/documents/DocBlockEdit.hpp"
#include "platform/documents/DocBlocks.hpp"
#include "platform/testing/WireChecks.hpp"

#include <gtest/gtest.h>

using namespace KeloAPIKit;
using KeloAPIKitTest::decoded;
using KeloAPIKitTest::decodeFailure;
using KeloAPIKitTest::encoded;

namespace {

// The edit arrives by value, so the change touches only this copy. It lets a table row adjust a
// factory's result inside an initializer. The parameter is a plain function pointer, so a lambda
// passed here cannot capture anything.
DocBlockEdit with(DocBlockEdit edit, void (*change)(DocBlockEdit&)) {
    change(edit);
    return edit;
}

} // namespace

// An empty optional means the edit is complete. Text and value count as missing only when absent,
// so an empty string passes, because clearing a text or an attribute is a real edit. Key, source
// and before must also hold something other than white space.
TEST(DocBlockEdit, MissingFieldNamesTheFirstFieldTheOperationLacks) {
    struct Case {
        const char* name;
        DocBlockEdit edit;
        std::optional<std::string_view> missing;
    };
    // Key is looked at before value: a blank key with no value reports "key". White space is wider
    // than ASCII here, since a no-break space, an ideographic space and a line separator all count
    // as blank. Fields the operation does not need are ignored, so remove accepts a blank key and
    // insert after still lacks its source when only text is set.
    const Case cases[] = {
        {"set text, empty text", DocBlockEdit::setText(""), std::nullopt},
        {"set text, no text", DocBlockEdit{.op = DocBlockOp::setText, .key = "k"}, "text"},
        {"set attr, blank key, no value", DocBlockEdit{.op = DocBlockOp::setAttr, .key = " \t\n"}, "key"},
        {"set attr, no key at all", DocBlockEdit{.op = DocBlockOp::setAttr, .value = "v"}, "key"},
        {"set attr, no value", DocBlockEdit{.op = DocBlockOp::setAttr, .key = "colour"}, "value"},
        {"set attr, empty value", DocBlockEdit::setAttr("colour", ""), std::nullopt},
        {"replace, a line break alone", DocBlockEdit::replace("\n"), "source"},
        {"insert after, a line break alone", DocBlockEdit::insertAfter("\r\n"), "source"},
        {"insert after, no source", DocBlockEdit{.op = DocBlockOp::insertAfter, .text = "t"}, "source"},
        {"replace, some text", DocBlockEdit::replace("::hero"), std::nullopt},
        {"move, blank before", DocBlockEdit::move("  "), "before"},
        {"set attr, a key of no-break space", DocBlockEdit{.op = DocBlockOp::setAttr, .key = "\u00a0", .value = "v"}, "key"},
        {"replace, ideographic space and a line separator", DocBlockEdit::replace("\u3000\u2028"), "source"},
        {"move, before given", DocBlockEdit::move("b7"), std::nullopt},
        {"remove, whatever it holds", DocBlockEdit{.op = DocBlockOp::remove, .key = " "}, std::nullopt},
        {"route is never needed", DocBlockEdit::setText("x", ""), std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.edit.missingField(), c.missing);
    }
}

// The id is an argument of body and not a member of the edit. "b/1?x" holds characters that would
// need escaping in a URL, and they must reach the JSON unchanged.
TEST(DocBlockEdit, TheBodyHoldsTheIdTheOpAndEveryPresentField) {
    struct Case {
        const char* name;
        DocBlockEdit edit;
        const char* body;
    };
    // Presence alone decides what is written, not the operation: remove with a text still sends
    // the text. An empty string is present and is sent, while an absent field leaves no key
    // behind. The last row fills the edit by position, as op, route, text, key, value, source,
    // before, so reordering the members would change its meaning.
    const Case cases[] = {
        {"remove without route", DocBlockEdit::remove(), R"({"id":"b/1?x","op":"remove"})"},
        {"set attr with an empty value and a route", DocBlockEdit::setAttr("colour", "", "/home"),
         R"({"id":"b/1?x","key":"colour","op":"set_attr","route":"/home","value":""})"},
        {"set text, empty text", DocBlockEdit::setText(""), R"({"id":"b/1?x","op":"set_text","text":""})"},
        {"insert after", DocBlockEdit::insertAfter("::a\n::b"),
         R"({"id":"b/1?x","op":"insert_after","source":"::a\n::b"})"},
        {"move", DocBlockEdit::move("b9", "/"), R"({"before":"b9","id":"b/1?x","op":"move","route":"/"})"},
        {"remove with an extra text", with(DocBlockEdit::remove(), [](DocBlockEdit& e) { e.text.emplace("x"); }),
         R"({"id":"b/1?x","op":"remove","text":"x"})"},
        {"replace carrying every field", DocBlockEdit{DocBlockOp::replace, "r", "t", "k", "v", "s", "b"},
         R"({"before":"b","id":"b/1?x","key":"k","op":"replace","route":"r","source":"s","text":"t","value":"v"})"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The expected text is parsed first, so both sides are compared as JSON values and not
        // character by character.
        EXPECT_EQ(c.edit.body("b/1?x"), JSONValue::parse(c.body));
    }
}

TEST(DocBlockEdit, TheRecordsOwnFormHasNoId) {
    const DocBlockEdit edit = DocBlockEdit::setAttr("colour", "", "/home");
    // This compares text, so it also fixes the order in which members are written: op, route, key,
    // value.
    EXPECT_EQ(encoded(edit), R"({"op":"set_attr","route":"/home","key":"colour","value":""})");
    EXPECT_EQ(decoded<DocBlockEdit>(encoded(edit)), edit);
    EXPECT_EQ(encoded(DocBlockEdit::remove()), R"({"op":"remove"})");
    // A null route reads as absent and the unknown key id is skipped, which leaves an edit equal
    // to one made by the factory without a route.
    EXPECT_EQ(decoded<DocBlockEdit>(R"({"op":"move","before":"b","route":null,"id":"x"})"),
              DocBlockEdit::move("b"));
    // Only op is required. It must have its wire spelling, so the enumerator's name setText is
    // refused where set_text would read. A field of the wrong type fails the record even when the
    // operation has no use for it, as before does under remove.
    EXPECT_EQ(decodeFailure<DocBlockEdit>(R"({"text":"t"})"), "missing op");
    EXPECT_EQ(decodeFailure<DocBlockEdit>(R"({"op":"setText"})"), "op is not a known value");
    EXPECT_EQ(decodeFailure<DocBlockEdit>(R"({"op":"remove","before":1})"), "before is not String");
}

TEST(DocBlockEdit, OperationsByRawValue) {
    std::vector<std::string_view> raws;
    for (DocBlockOp op : allDocBlockOps) {
        raws.push_back(rawValue(op));
        EXPECT_EQ(fromRaw<DocBlockOp>(rawValue(op)), op);
    }
    // The order of allDocBlockOps is part of the check, so a new operation has to be added here at
    // its own position.
    EXPECT_EQ(raws, (std::vector<std::string_view>{"set_text", "set_attr", "replace", "insert_after",
                                                   "remove", "move"}));
    EXPECT_EQ(fromRaw<DocBlockOp>("Remove"), std::nullopt);
}

// The list of blocks is the one lenient member: if it cannot be read it becomes empty and the rest
// of the answer survives. Other keys may be absent, but a wrong type in them fails the whole
// answer.
TEST(DocBlocks, AnswersDefaultEveryKeyAndDropAnUnreadableBlockList) {
    EXPECT_EQ(decoded<DocBlockEdited>("{}"), DocBlockEdited{});
    EXPECT_EQ(decoded<DocBlocks>("{}"), DocBlocks{});
    const AppSiteBlock hero{"b1", "hero", "/", 0, {1, 3}};
    // The second block has no id, and that costs the whole list: the readable first block is
    // dropped as well, while the id, version and routes stay.
    EXPECT_EQ(decoded<DocBlocks>(R"({"doc_id":"d","version":4,"routes":["/","/about"],"blocks":[
        {"id":"b1","kind":"hero","route":"/","depth":0,"lines":[1,3]},{"kind":"text","depth":1}]})"),
              (DocBlocks{"d", 4, {"/", "/about"}, {}}));
    const auto edited = decoded<DocBlockEdited>(R"({"doc_id":"d","block_id":"b1","op":"set_text","version":5,
        "title":"Home","blocks":[{"id":"b1","kind":"hero","route":"/","depth":0,"lines":[1,3]}]})");
    EXPECT_EQ(edited, (DocBlockEdited{"d", "b1", "set_text", 5, "Home", {hero}}));
    EXPECT_EQ(decoded<DocBlockEdited>(encoded(edited)), edited);
    EXPECT_TRUE(decoded<DocBlockEdited>(R"({"blocks":{"id":"b1"}})").blocks.empty());
    struct Case {
        const char* name;
        // Each instantiation of decodeFailure has this same signature, so rows for different
        // record types fit into one table.
        std::string (*decode)(std::string_view);
        const char* json;
        const char* failure;
    };
    // In the last row the number under blocks causes no failure of its own, so the title is what
    // gets reported.
    const Case cases[] = {
        {"doc id as number", decodeFailure<DocBlocks>, R"({"doc_id":3})", "doc_id is not String"},
        {"version as text", decodeFailure<DocBlockEdited>, R"({"version":"5"})", "version is not Int"},
        {"routes of numbers", decodeFailure<DocBlocks>, R"({"routes":["/",1]})", "routes.[1] is not String"},
        {"title as number", decodeFailure<DocBlockEdited>, R"({"title":1,"blocks":7})",
         "title is not String"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.decode(c.json), c.failure);
    }
}

// An absent title leaves no key, whereas the other members are written even at their defaults.
TEST(DocBlocks, TheTitleIsWrittenOnlyWhenPresent) {
    EXPECT_EQ(encoded(DocBlockEdited{}), R"({"doc_id":"","block_id":"","op":"","version":0,"blocks":[]})");
    EXPECT_EQ(encoded(DocBlocks{}), R"({"doc_id":"","version":0,"routes":[],"blocks":[]})");
}
