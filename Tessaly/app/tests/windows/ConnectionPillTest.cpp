/*
 * Sets the model's connection state and waiting text case by case and checks what the pill makes
 * of them: the dot's two properties, the line of text and the connect button. One pill lives
 * through the whole table, so each case also shows that nothing is left over from the one before.
 * A waiting text wins over the rest: even while connected it replaces the session line, takes the
 * green away and brings the connect button back.
 */
#include "Tessaly/app/windows/ConnectionPill.hpp"

#include "Tessaly/app/testing/ShellHarness.hpp"

#include <QLabel>
#include <QPushButton>
#include <gtest/gtest.h>

namespace {

using TessalyModel::AppModel;
using Facts = PTSLKit::PTSLClient::SessionFacts;

TEST(ConnectionPill, ShowsTheSessionOrWhyThereIsNone) {
    struct Case {
        const char* name;
        AppModel::PTSLState state;
        bool green;
        std::string text;
        bool connectButton;
        std::optional<std::string> waiting{};
    };
    const AppModel::PTSLState drumsMix{.isConnected = true,
                                       .version = PTSLKit::PTSLVersion{2025, 10, 0},
                                       .session = Facts{.name = "Drums Mix",
                                                        .sampleRate = PTSLKit::PTSLSampleRate::sr44100,
                                                        .bitDepth = PTSLKit::PTSLBitDepth::bit24}};
    const std::string hundred(100, 'e');
    // Green needs a connection, a session and no waiting text. Unknown facts show as "?" one by
    // one, 44100 Hz comes out as "44 k", and an error is cut to 60 characters, not counting the
    // prefix.
    const Case cases[] = {
        {"not connected, no error", {}, false, "Pro Tools: not connected", true},
        {"a long error is cut at 60", {.error = hundred}, false, "Pro Tools: " + std::string(60, 'e'), true},
        {"connected at 44.1 k", drumsMix, true, "Drums Mix · 44 k · 24-bit · PTSL 2025.10.0", false},
        // A DAW that leaves a request unanswered is no longer shown as answering.
        {"connected, a request waits", drumsMix, false, "waiting for Pro Tools: 14 s", true,
         "waiting for Pro Tools: 14 s"},
        {"not connected, a connect waits", {}, false, "waiting for Pro Tools: 3 s", true, "waiting for Pro Tools: 3 s"},
        {"connected, facts unknown",
         {.isConnected = true, .session = Facts{.name = "Bare"}},
         true,
         "Bare · ? · ? · PTSL ?",
         false},
        // The text says "not connected"-like words: the dot must not say otherwise.
        {"connected without a session",
         {.isConnected = true, .error = "no session open"},
         false,
         "Pro Tools: no session open",
         true},
    };
    TessalyTest::ShellHarness harness;
    TessalyApp::ConnectionPill pill(harness.model());
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        harness.model().ptsl = c.state;
        harness.model().ptslWaiting = c.waiting;
        EXPECT_EQ(pill.dot()->property("connected").toBool(), c.green);
        EXPECT_EQ(pill.dot()->property("waiting").toBool(), c.waiting.has_value());
        EXPECT_EQ(pill.text()->text().toStdString(), c.text);
        // isHidden reads the button's own flag. isVisible would be false in every case, because
        // the pill itself is never shown.
        EXPECT_EQ(!pill.connectButton()->isHidden(), c.connectButton);
    }
}

} // namespace
