/*
 * Drives the banner on a clock moved by hand, so hours pass in one call and the end of the four
 * seconds can be hit to the millisecond. The banner follows one published optional toast: setting
 * it shows the text, and the value goes back to empty when a report's time is up, when a failure
 * is dismissed or when the banner is destroyed. Other code may set or clear the same value in
 * between, so several tests check that an older message's timer leaves a newer message alone.
 */
#include "Tessaly/app/widgets/ToastBanner.hpp"

#include "support/concurrency/ManualExecutor.hpp"

#include <QToolButton>
#include <gtest/gtest.h>
#include <memory>

namespace {

using namespace std::chrono_literals;
using TessalyApp::ToastBanner;
using Toast = ToastBanner::Toast;

// The banner is declared last because it is built on the other two: it is made after them and
// destroyed before them, and its end still changes toast.
struct Banner : ::testing::Test {
    Support::ManualExecutor executor;
    Support::Published<std::optional<Toast>> toast;
    std::unique_ptr<ToastBanner> banner = std::make_unique<ToastBanner>(toast, executor);

    bool showing(const std::string& text) const {
        return !banner->isHidden() && banner->text().toStdString() == text;
    }
};

TEST_F(Banner, AMessageLeftAloneGoesAfterFourSeconds) {
    EXPECT_TRUE(banner->isHidden());
    toast = Toast::report("3 of 3 prints passed");
    EXPECT_TRUE(showing("3 of 3 prints passed"));
    executor.advance(3999ms);
    EXPECT_EQ(toast.get(), "3 of 3 prints passed");
    executor.advance(1ms);
    EXPECT_EQ(toast.get(), std::nullopt);
    EXPECT_TRUE(banner->isHidden());
}

TEST_F(Banner, EveryNewTextGetsItsOwnFourSeconds) {
    toast = Toast::report("building…");
    executor.advance(3s);
    toast = Toast::report("session built");
    // That is 3 s + 1.5 s = 4.5 s after the first text but only 1.5 s after the second. The next
    // step brings the second to 1.5 s + 2.499 s = 3.999 s, one millisecond short of its end.
    executor.advance(1500ms); // the first text's time is up, the second's is not
    EXPECT_TRUE(showing("session built"));
    executor.advance(2499ms);
    EXPECT_EQ(toast.get(), "session built");
    executor.advance(1ms);
    EXPECT_EQ(toast.get(), std::nullopt);

    // A message set again after it went starts over too.
    toast = Toast::report("session built");
    executor.advance(4s);
    EXPECT_EQ(toast.get(), std::nullopt);
}

TEST_F(Banner, AMessageClearedByOtherCodeGoesAtOnceAndNothingElseChanges) {
    toast = Toast::report("not connected to Pro Tools");
    executor.advance(1s);
    toast = std::nullopt;
    EXPECT_TRUE(banner->isHidden());
    toast = Toast::report("later text");
    executor.advance(3s); // the first text's timer falls due here and must leave this one alone
    EXPECT_EQ(toast.get(), "later text");
    executor.advance(1s);
    EXPECT_EQ(toast.get(), std::nullopt);
}

TEST_F(Banner, ClosingTheWindowClearsTheMessageItShowsAtOnce) {
    toast = Toast::report("delivered 2 files");
    banner.reset();
    EXPECT_EQ(toast.get(), std::nullopt);
    toast = Toast::report("next");
    executor.advance(10s); // the gone banner's timer touches nothing
    EXPECT_EQ(toast.get(), "next");
}

TEST_F(Banner, AFailureStaysUntilDismissed) {
    toast = Toast::failure("cannot list '/stems/Song 7': No such file or directory");
    EXPECT_TRUE(showing("cannot list '/stems/Song 7': No such file or directory"));
    EXPECT_FALSE(banner->dismiss()->isHidden());
    EXPECT_FALSE(banner->testAttribute(Qt::WA_TransparentForMouseEvents)) << "the close button takes clicks";
    executor.advance(std::chrono::hours(1));
    EXPECT_TRUE(showing("cannot list '/stems/Song 7': No such file or directory"));
    banner->dismiss()->click();
    EXPECT_EQ(toast.get(), std::nullopt);
    EXPECT_TRUE(banner->isHidden());
}

TEST_F(Banner, AFailureReplacedByAReportLetsTheReportGoInItsTime) {
    struct Case {
        const char* name;
        Toast first, second;
        bool secondStays;
    };
    // In the last case only the kind differs. A timer that compared the words alone would take the
    // failure for the report it was started for and clear it at 4 s.
    const Case cases[] = {
        {"a report after a failure", Toast::failure("not connected to Pro Tools"),
         Toast::report("session built"), false},
        {"a failure after a report", Toast::report("session built"),
         Toast::failure("not connected to Pro Tools"), true},
        {"the same words, now failing", Toast::report("1/2 passed"), Toast::failure("1/2 passed"), true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        toast = c.first;
        executor.advance(1s);
        toast = c.second;
        // The close button is there exactly when the second toast is a failure, so a report that
        // follows a failure has to hide it again.
        EXPECT_TRUE(banner->dismiss()->isHidden() != c.secondStays);
        executor.advance(10s);
        EXPECT_EQ(toast.get(), c.secondStays ? std::optional<Toast>(c.second) : std::nullopt);
        // Empties the value for the next case, as a failure would otherwise stay on.
        toast = std::nullopt;
    }
}

TEST_F(Banner, AMessageAlreadySetWhenTheBannerAppearsIsTimedFromThen) {
    banner.reset();
    toast = Toast::report("waiting");
    // No time runs against a toast while there is no banner, so it outlasts these 10 s; its four
    // seconds start with the new banner.
    executor.advance(10s);
    banner = std::make_unique<ToastBanner>(toast, executor);
    EXPECT_TRUE(showing("waiting"));
    executor.advance(4s);
    EXPECT_EQ(toast.get(), std::nullopt);
}

TEST_F(Banner, MarkupFromALinkIsShownAsItsCharacters) {
    // The value of a link's query, echoed in the failure it caused.
    const std::string text = "no version of Full matches <b>x</b>";
    toast = Toast::failure(text);
    EXPECT_TRUE(showing(text));
    EXPECT_EQ(banner->textFormat(), Qt::PlainText);
    // Drawn as markup, the text would be as wide as "no version of Full matches x".
    EXPECT_GE(banner->sizeHint().width(), banner->fontMetrics().horizontalAdvance(QString::fromStdString(text)));
}

} // namespace
