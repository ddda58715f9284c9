/*
 * Checks KeloCommand::parse from both sides, with command lines it must accept and the exact
 * record each gives, and lines it must refuse with the exact message, and then checks the help
 * text. The cases are tables of rows, so a new rule is covered by adding a row. Messages are
 * compared word for word, so rewording one in the parser means changing its row here too.
 */
#include "tools/tessaly-kelo/KeloCommand.hpp"
#include "tools/tessaly-kelo/KeloToolError.hpp"

#include <gtest/gtest.h>

namespace TessalyKelo {
namespace {

TEST(KeloCommandTest, ReadsOperandsAndOptionsInAnyOrder) {
    struct Case {
        const char* name;
        std::vector<std::string> arguments;
        KeloCommand expected;
    };
    // Whole records are compared, so a stray operand or option fails a row as surely as a missing
    // one. Numbers are expected as text, since the parser checks "20" but stores it unchanged.
    const Case cases[] = {
        {"no options", {"folders"}, {"folders", {}, {}}},
        {"a folder under a parent", {"mkdir", "Specs", "--parent", "f1"}, {"mkdir", {"Specs"}, {{"parent", "f1"}}}},
        {"options before the operand",
         {"create", "--title", "Spec Sheet", "--type", "sheet", "sheet.kelo"},
         {"create", {"sheet.kelo"}, {{"title", "Spec Sheet"}, {"type", "sheet"}}}},
        {"every listing option",
         {"docs", "--folder", "f1", "--limit", "20", "--sort", "agent_reads", "--order", "oldest"},
         {"docs", {}, {{"folder", "f1"}, {"limit", "20"}, {"sort", "agent_reads"}, {"order", "oldest"}}}},
        {"help wins wherever it stands", {"docs", "--limit", "x", "--help"}, {"help", {}, {}}},
        {"a sign-in for scripts", {"signin", "a@b.c", "pw"}, {"signin", {"a@b.c", "pw"}, {}}},
        {"a sign-in whose password is typed", {"signin", "a@b.c"}, {"signin", {"a@b.c"}, {}}},
    };
    for (const Case& row : cases) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(KeloCommand::parse(row.arguments), row.expected);
    }
}

TEST(KeloCommandTest, RefusesWhatNoCommandTakesWithTheReason) {
    struct Case {
        std::vector<std::string> arguments;
        std::string text;
    };
    // Each row breaks one rule and gets past the checks that come before it. The create row has
    // its title and its file, for example, so that only the missing --type is left to complain
    // about.
    const Case cases[] = {
        {{}, "no command given; tessaly-kelo --help lists them"},
        {{"rm", "d1"}, "unknown command 'rm'; tessaly-kelo --help lists them"},
        {{"doc"}, "usage: tessaly-kelo doc ID"},
        {{"doc", "a", "b"}, "usage: tessaly-kelo doc ID"},
        {{"signin"}, "usage: tessaly-kelo signin EMAIL [PASSWORD]"},
        {{"signin", "a", "b", "c"}, "usage: tessaly-kelo signin EMAIL [PASSWORD]"},
        {{"docs", "--sort", "updated"}, "--sort takes opened or agent_reads, not 'updated'"},
        {{"docs", "--order", "newest"}, "--order takes oldest, not 'newest'"},
        {{"docs", "--limit", "0"}, "--limit takes a whole number from 1, not '0'"},
        {{"docs", "--limit", "2x"}, "--limit takes a whole number from 1, not '2x'"},
        {{"docs", "--folder"}, "--folder needs a value"},
        {{"docs", "--folder", "a", "--folder", "b"}, "--folder is given twice"},
        {{"doc", "d1", "--folder", "f1"}, "doc has no option --folder"},
        {{"create", "--title", "T", "a.txt"}, "create needs --type"},
        {{"events"}, "events needs --count"},
    };
    for (const Case& row : cases) {
        SCOPED_TRACE(row.text);
        try {
            KeloCommand::parse(row.arguments);
            // Reached only when parse did not throw, so a line accepted by mistake fails the test
            // instead of passing unnoticed.
            ADD_FAILURE() << "accepted";
        } catch (const KeloToolError& error) {
            EXPECT_EQ(error.kind(), KeloToolErrorKind::usage);
            EXPECT_EQ(error.description(), row.text);
        }
    }
}

TEST(KeloCommandTest, HelpNamesEveryCommand) {
    const std::string help = KeloCommand::help();
    // The line break that ends each string pins the end of the usage line: without it, "doc ID"
    // would still be found if a further operand were added after it. Required options must appear
    // bare and the others in brackets.
    for (const char* line : {"tessaly-kelo signin EMAIL [PASSWORD]\n", "tessaly-kelo me\n", "tessaly-kelo workspaces\n",
                             "tessaly-kelo signout\n", "tessaly-kelo events --count N\n", "tessaly-kelo folders\n", "tessaly-kelo mkdir [--parent VALUE] NAME\n",
                             "tessaly-kelo docs [--folder VALUE] [--limit N] [--sort opened|agent_reads] "
                             "[--order oldest]\n",
                             "tessaly-kelo doc ID\n", "tessaly-kelo create --title VALUE --type VALUE [--folder VALUE] FILE\n",
                             "tessaly-kelo update ID FILE\n", "tessaly-kelo upload [--type VALUE] FILE\n"})
        EXPECT_NE(help.find(line), std::string::npos) << line;
}

} // namespace
} // namespace TessalyKelo
