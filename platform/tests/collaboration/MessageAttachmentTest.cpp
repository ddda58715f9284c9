/*
 * Tests how message text is turned into attachments and back. imageId recognises an image path,
 * parse classifies one line as an image, a document, a link or nothing, and split applies this to
 * a whole message, leaving the remaining text. contentLine and docURL go the other way and produce
 * the text to store or open. The final test compares URL handling, including a notification's
 * message target, with Python's own parser, so it needs /usr/bin/python3 on the machine.
 */
#include "platform/collaboration/KeloNotification.hpp"
#include "platform/collaboration/Message.hpp"
#include "platform/collaboration/MessageAttachment.hpp"
#include "platform/testing/CommandOutput.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <sstream>
#include <unordered_set>

namespace MessageAttachmentTests {

using namespace KeloAPIKit;
using KeloAPIKitTest::commandOutput;
using KeloAPIKitTest::shellWord;

// Reports a bad URL as a test failure but still returns a usable value, so the tables that call it
// can be built. A fatal assertion is not possible here, because GoogleTest allows those just in
// functions that return void.
URL url(std::string_view text) {
    auto parsed = URL::parse(text);
    EXPECT_TRUE(parsed) << text;
    return parsed.value_or(*URL::parse("https://invalid.example"));
}

MessageAttachment image(std::string id) { return MessageAttachment::Image{std::move(id)}; }

TEST(MessageAttachment, ImageIds) {
    struct Case {
        const char* text;
        std::optional<std::string> id;
    };
    // Spaces and tabs around the text are trimmed, but a line feed is not. Doubled and trailing
    // slashes are tolerated, and other path pieces may come before, provided a slash stands in
    // front of images. The id is a single piece: letters beyond ASCII and combining accents pass
    // and keep their bytes, while a dot, a space, an emoji or invalid UTF-8 rules it out. A query
    // fails too, since the text no longer ends in file.
    const Case cases[] = {
        {"/images/img-3/file", "img-3"},
        {" \t/images/img-3/file\t ", "img-3"},
        {"/images/img-3/file/", "img-3"},
        {"/images//img-3//file", "img-3"},
        {"/api/images/a/file", "a"},
        {"x/images/img-3/file", "img-3"},
        {"https://cdn.example/images/a_b/file", "a_b"},
        {"/images/caf\xC3\xA9/file", "caf\xC3\xA9"},
        {"/images/cafe\xCC\x81/file", "cafe\xCC\x81"},
        {"/images/\xE5\x9B\xBE\xE7\x89\x87\xD9\xA3/file", "\xE5\x9B\xBE\xE7\x89\x87\xD9\xA3"},
        {"/images/a.b/file", std::nullopt},
        {"/images/a/file?size=2", std::nullopt},
        {"/images/a/b/file", std::nullopt},
        {"images/a/file", std::nullopt},
        {"/images/a/file\n", std::nullopt},
        {"/images/a b/file", std::nullopt},
        {"/images/\xF0\x9F\x98\x80/file", std::nullopt},
        {"/images/\xFF/file", std::nullopt},
        {"/IMAGES/a/file", std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(MessageAttachment::imageId(c.text), c.id);
    }
}

TEST(MessageAttachment, Lines) {
    struct Case {
        const char* line;
        std::optional<MessageAttachment> attachment;
    };
    // The image form is tried first, so an image path on a full URL loses its host, and with a
    // query it becomes an ordinary link. A document needs the path to be exactly docs, m and a
    // slug, so a prefix such as /team or a missing slug also leaves a link. The rest must be one
    // lower-case http or https URL with a host and nothing else on the line. "x/images/img-3/file"
    // is refused here although imageId accepts it.
    const Case cases[] = {
        {"/images/img-3/file", image("img-3")},
        {"https://kelo.example/api/images/img-3/file", image("img-3")},
        {"  https://kelo.example/images/img-3/file\t", image("img-3")},
        {"https://kelo.example/images/img-3/file?size=2",
         MessageAttachment::Link{url("https://kelo.example/images/img-3/file?size=2")}},
        {"x/images/img-3/file", std::nullopt},
        {"https://kelo.example/docs/m/q3-plan", MessageAttachment::Doc{"q3-plan", url("https://kelo.example/docs/m/q3-plan")}},
        {"https://kelo.example/docs/m/q3-plan/?tab=1",
         MessageAttachment::Doc{"q3-plan", url("https://kelo.example/docs/m/q3-plan/?tab=1")}},
        {"https://kelo.example/docs/m/", MessageAttachment::Link{url("https://kelo.example/docs/m/")}},
        {"https://kelo.example/team/docs/m/q3-plan", MessageAttachment::Link{url("https://kelo.example/team/docs/m/q3-plan")}},
        {"http://band.example", MessageAttachment::Link{url("http://band.example")}},
        {"HTTPS://kelo.example/x", std::nullopt},
        {"see https://kelo.example/x", std::nullopt},
        {"https://", std::nullopt},
        {"https:///path", std::nullopt},
        {"https://kelo.example/a b", std::nullopt},
        {"ftp://kelo.example/x", std::nullopt},
        {"httpx", std::nullopt},
        {"", std::nullopt},
        {" \t", std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        EXPECT_EQ(MessageAttachment::parse(c.line), c.attachment);
    }
}

TEST(MessageAttachment, SplitKeepsTextAndOrder) {
    struct Case {
        const char* name;
        std::string content, text;
        std::vector<MessageAttachment> attachments;
    };
    const auto link = MessageAttachment::Link{url("https://band.example/tour")};
    // Lines that are attachments are taken out, the others are joined again, and then the two ends
    // of the result are trimmed. For "  a", an image and "  b  " this leaves "a" and "  b": the
    // outer spaces go, while the indentation of the inner line stays. A line ending in a carriage
    // return is not recognised as an image, so it remains in the text.
    const Case cases[] = {
        {"text then image then line feed", "Mix v2\n/images/img-3/file\n", "Mix v2", {image("img-3")}},
        {"image alone", "/images/img-3/file", "", {image("img-3")}},
        {"inner blank line and indentation", "a\n\n  b", "a\n\n  b", {}},
        {"attachment between indented lines", "  a\n/images/i/file\n  b  ", "a\n  b", {image("i")}},
        {"attachments in line order", "https://band.example/tour\nhello\n/images/i/file", "hello", {link, image("i")}},
        {"empty", "", "", {}},
        {"a carriage return keeps the line text", "/images/i/file\r\nhi", "/images/i/file\r\nhi", {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto split = MessageAttachment::split(c.content);
        EXPECT_EQ(split.text, c.text);
        EXPECT_EQ(split.attachments, c.attachments);
    }
    // A message derives both parts from its content, so setting the content is enough and nothing
    // has to be kept in step.
    Message message;
    message.content = "Mix v2\n/images/img-3/file\n";
    EXPECT_EQ(message.text(), "Mix v2");
    EXPECT_EQ(message.attachments(), std::vector<MessageAttachment>{image("img-3")});
}

TEST(MessageAttachment, ContentLinesAndDocumentURLs) {
    const auto fromURL = MessageAttachment::parse("https://kelo.example/images/img-3/file");
    ASSERT_TRUE(fromURL);
    // An image is stored as its path without the host, whatever URL it came from. Documents and
    // links keep their full address, query included.
    EXPECT_EQ(fromURL->contentLine(), "/images/img-3/file");
    EXPECT_EQ(MessageAttachment::parse("https://kelo.example/docs/m/q3-plan?x=1")->contentLine(),
              "https://kelo.example/docs/m/q3-plan?x=1");
    EXPECT_EQ(MessageAttachment::parse("http://band.example/tour")->contentLine(), "http://band.example/tour");
    EXPECT_EQ(MessageAttachment::imagePath("a"), "/images/a/file");

    // The document path is appended to the path of the base, so /app/ is kept without a doubled
    // slash, and the base's query stays at the end. The slug is percent-encoded on the way in, so
    // a space becomes %20.
    EXPECT_EQ(MessageAttachment::docURL("q3-plan", url("https://kelo.example")).text(), "https://kelo.example/docs/m/q3-plan");
    EXPECT_EQ(MessageAttachment::docURL("q3-plan", url("https://kelo.example/app/")).text(),
              "https://kelo.example/app/docs/m/q3-plan");
    EXPECT_EQ(MessageAttachment::docURL("q3 plan", url("https://kelo.example/app?x=1")).text(),
              "https://kelo.example/app/docs/m/q3%20plan?x=1");
    // docSlug undoes that encoding, so a slug with a space survives the way through a URL.
    const URL back = MessageAttachment::docURL("q3 plan", url("https://kelo.example"));
    EXPECT_EQ(MessageAttachment::docSlug(back), "q3 plan");

    // Equal attachments hash alike, and the three cases with the same text do not collide.
    std::unordered_set<MessageAttachment> set{image("a"), image("a"),
                                              MessageAttachment::Link{url("https://kelo.example/docs/m/a")},
                                              MessageAttachment::Doc{"a", url("https://kelo.example/docs/m/a")}};
    EXPECT_EQ(set.size(), 3u);
}

// Python's urllib.parse reads each URL on its own: whether it has a host, its percent-decoded
// path pieces, and the value of its first query item named "workspace". The document slug, the
// message target and the attachment of each line must agree with that reading.
TEST(MessageAttachment, AgreesWithPythonsURLParsing) {
    // Each entry has to stay free of line breaks, because the script reads one URL per line.
    // Several are chosen for the order of decoding and splitting: a%2Fb is decoded first and then
    // splits into two pieces, which makes four in all and therefore no document.
    const std::vector<std::string> urls = {
        "https://kelo.example/docs/m/q3-plan",
        "https://kelo.example/docs/m/q3-plan/",
        "https://kelo.example/docs/m/q3-plan?x=1#top",
        "https://user@kelo.example:8443/docs/m/a?b=c#d",
        "https://kelo.example/docs//m/q3-plan",
        "https://kelo.example/docs/m/q3%20plan",
        "https://kelo.example/docs/m/caf%C3%A9",
        "https://kelo.example/docs/m/a%2Fb",
        "https://kelo.example/docs/m/",
        "https://kelo.example/team/docs/m/q3-plan",
        "https://kelo.example/messages/c1?workspace=w1",
        "https://kelo.example/images/img-3/file?size=2",
        "/messages/c1?workspace=w1",
        "/messages/c1",
        "messages/c1?workspace=w1",
        "/messages/c%201?workspace=w%2F1",
        "/messages/c1/extra?workspace=w",
        "/inbox/c1?workspace=w",
        "/messages/c1?Workspace=w",
        "/messages/c1?workspace=a&workspace=b",
        "/messages/c1?x=1&workspace&workspace=b",
        "/messages/c1?workspace=",
        "/messages/c1?w%6Frkspace=w",
    };
    std::string input;
    for (const auto& u : urls)
        input += u + "\n";
    // The search stops at the first item whose decoded name is workspace, even when it has no
    // value. For "workspace&workspace=b" the answer is therefore null and not b, while
    // "workspace=" gives an empty string. The name is case-sensitive after decoding, so
    // w%6Frkspace matches and Workspace does not.
    const std::string script = R"(
import json, sys
from urllib.parse import urlsplit, unquote
for line in sys.stdin.read().splitlines():
    parts = urlsplit(line)
    workspace = None
    found = False
    for item in parts.query.split('&') if parts.query else []:
        name, sep, value = item.partition('=')
        if unquote(name) == 'workspace':
            found, workspace = True, (unquote(value) if sep else None)
            break
    print(json.dumps({'host': bool(parts.hostname), 'absolute': bool(parts.scheme),
                      'pieces': [p for p in unquote(parts.path).split('/') if p],
                      'workspace': workspace, 'found': found}))
)";
    // The URLs go through printf as an argument to '%s' and not as the format, since their percent
    // signs would otherwise be read as conversions. shellWord turns the input and the script into
    // one shell word each.
    const auto table = commandOutput("printf '%s' " + shellWord(input) + " | /usr/bin/python3 -c " + shellWord(script));
    ASSERT_TRUE(table) << "python3 failed";
    std::istringstream rows(*table);
    std::string row;
    std::size_t checked = 0;
    for (const auto& text : urls) {
        // Rows are matched to URLs by position alone, so a missing row has to end the test before
        // later comparisons go wrong.
        ASSERT_TRUE(std::getline(rows, row));
        SCOPED_TRACE(text);
        const auto python = nlohmann::json::parse(row);
        const auto pieces = python["pieces"].get<std::vector<std::string>>();
        const auto parsed = URL::parse(text);
        ASSERT_TRUE(parsed);

        std::optional<std::string> slug;
        // The count must be exactly three after empty pieces were dropped, so docs//m/q3-plan has
        // a slug while /team/docs/m/q3-plan has none.
        if (pieces.size() == 3 && pieces[0] == "docs" && pieces[1] == "m") slug = pieces[2];
        EXPECT_EQ(MessageAttachment::docSlug(*parsed), slug);

        std::optional<KeloNotification::MessageTarget> target;
        // The host is not considered, so a full URL and a bare path give the same target. A
        // further piece, as in /messages/c1/extra, means no target.
        if (pieces.size() == 2 && pieces[0] == "messages") {
            target = KeloNotification::MessageTarget{pieces[1], std::nullopt};
            // A null from Python leaves the workspace unset, whereas an empty string is carried
            // over as a value.
            if (python["workspace"].is_string()) target->workspace = python["workspace"].get<std::string>();
        }
        KeloNotification notification;
        notification.link = text;
        EXPECT_EQ(notification.messageTarget(), target);

        // Relative entries are left out here, because parse accepts a bare path just for images
        // and Python's reading has no word for that.
        if (python["absolute"].get<bool>()) {
            const auto attachment = MessageAttachment::parse(text);
            // This has to be fatal: the lines below reach into the attachment, which is present
            // for these URLs because they all have a host.
            ASSERT_EQ(attachment.has_value(), python["host"].get<bool>());
            // The branches follow the precedence of parse: image first, then document, and a link
            // for whatever remains.
            if (MessageAttachment::imageId(text)) EXPECT_TRUE(attachment->image());
            else if (slug) EXPECT_EQ(attachment->doc() ? attachment->doc()->slug : "", *slug);
            else EXPECT_TRUE(attachment->link());
        }
        ++checked;
    }
    EXPECT_EQ(checked, urls.size());
    // A notification without a link has no target, a case that the URL list cannot express.
    EXPECT_EQ(KeloNotification{}.messageTarget(), std::nullopt);
}

} // namespace MessageAttachmentTests
