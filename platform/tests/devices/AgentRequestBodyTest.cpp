/*
 * Checks the request body sent to the agent, from its chat messages down to the page and
 * repository context nested inside. It encodes sparse and full values, compares key order, and
 * decodes them again. The body text itself is examined character by character, because it escapes
 * slashes where the ordinary encoding does not.
 */
#include "platform/devices/AgentRequestBody.hpp"
#include "platform/testing/WireChecks.hpp"

#include <gtest/gtest.h>

using namespace KeloAPIKit;
using namespace KeloAPIKitTest;

TEST(AgentRequestBody, BodiesAndKeyOrders) {
    EXPECT_EQ(AgentRequestBody{}.bodyText(), R"({"messages":[]})");

    IlkoPageContext page;
    page.path = "/docs/m/q3";
    // The mode and the dirty flag come from the defaults of a constructed context. Decoding has no
    // such fallback for the mode: input without kelo_mode fails in the table below.
    EXPECT_EQ(encoded(page), R"({"path":"/docs/m/q3","kelo_mode":"macos","doc_dirty":false})");
    EXPECT_EQ(encoded(RepoContext{"a1", std::nullopt, std::nullopt, std::nullopt}), R"({"app_id":"a1"})");
    EXPECT_EQ(encoded(AgentChatMessage{"user", "hi", std::nullopt}), R"({"role":"user","content":"hi"})");
    // An empty image list is written as [], while an unset one omits the key, so the two are
    // distinct on the wire.
    EXPECT_EQ(encoded(AgentChatMessage{"user", "hi", std::vector<std::string>{}}), R"({"role":"user","content":"hi","images":[]})");

    const AgentRequestBody full{{{"user", "Why is v2 louder?", std::vector<std::string>{"data:image/png;base64,iV/="}},
                                 {"assistant", "Let me look.", std::nullopt}},
                                IlkoPageContext{"/apps/a1/code", "macos", "d1", "Notes", true, "body",
                                                RepoContext{"a1", "main", "src/mix.cpp", "L10-L20"}},
                                "c1", "Band workspace", "a1", "deep", "t1"};
    EXPECT_EQ(keyOrder(encoded(full)),
              R"(["messages","strategy","page_context","conversation_id","workspace_context","app_generation_app_id","task_id"])");
    EXPECT_EQ(keyOrder(encoded(*full.pageContext)),
              R"(["path","kelo_mode","doc_id","doc_title","doc_dirty","doc_content","repo"])");
    EXPECT_EQ(keyOrder(encoded(*full.pageContext->repo)), R"(["app_id","ref","current_path","selection"])");
    EXPECT_EQ(keyOrder(encoded(full.messages[0])), R"(["role","content","images"])");
    expectRoundTrip(full);

    const std::string body = full.bodyText();
    std::size_t slashes = 0;
    // Every slash must follow a backslash. Reading at - 1 stays in range because the body opens
    // with a brace, so no slash can be at position 0. The expected six are two in the image data,
    // three in the page path and one in src/mix.cpp.
    for (std::size_t at = body.find('/'); at != std::string::npos; at = body.find('/', at + 1), ++slashes)
        EXPECT_EQ(body[at - 1], '\\') << at;
    EXPECT_EQ(slashes, 6u);
    EXPECT_NE(body.find(R"("path":"\/apps\/a1\/code")"), std::string::npos);
    EXPECT_EQ(body.find('\n'), std::string::npos);
    // What the platform receives reads back as the same body, escapes and all.
    EXPECT_EQ(decoded<AgentRequestBody>(body), full);

    // Message order is part of equality, as it carries the course of the conversation.
    AgentRequestBody reordered = full;
    std::swap(reordered.messages[0], reordered.messages[1]);
    EXPECT_NE(reordered, full);

    struct Failure {
        const char* name;
        std::string text, expected;
    };
    const Failure failures[] = {
        {"no messages", decodeFailure<AgentRequestBody>("{}"), "missing messages"},
        {"page context without mode", decodeFailure<AgentRequestBody>(R"({"messages":[],"page_context":{"path":"/","doc_dirty":false}})"),
         "missing page_context.kelo_mode"},
        {"dirty as text", decodeFailure<IlkoPageContext>(R"({"path":"/","kelo_mode":"macos","doc_dirty":"no"})"),
         "doc_dirty is not Bool"},
        {"message without content", decodeFailure<AgentChatMessage>(R"({"role":"user"})"), "missing content"},
        {"repo without app", decodeFailure<RepoContext>(R"({"ref":"main"})"), "missing app_id"},
    };
    for (const Failure& f : failures) {
        SCOPED_TRACE(f.name);
        EXPECT_EQ(f.text, f.expected);
    }
    // A null page context counts as none, whereas an object lacking a required key fails the whole
    // body.
    EXPECT_FALSE(decoded<AgentRequestBody>(R"({"messages":[],"page_context":null})").pageContext);
}
