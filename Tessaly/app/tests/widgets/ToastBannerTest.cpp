#include "Tessaly/app/widgets/ToastBanner.hpp"

#include "support/concurrency/ManualExecutor.hpp"

#include <gtest/gtest.h>
#include <memory>

namespace {

using namespace std::chrono_literals;
using TessalyApp::ToastBanner;
using Toast = Support::Published<std::optional<std::string>>;

struct Banner : ::testing::Test {
    Support::ManualExecutor executor;
    Toast toast;
    std::unique_ptr<ToastBanner> banner = std::make_unique<ToastBanner>(toast, executor);

    bool showing(const std::string& text) const {
        return !banner->isHidden() && banner->text().toStdString() == text;
    }
};

TEST_F(Banner, AMessageLeftAloneGoesAfterFourSeconds) {
    EXPECT_TRUE(banner->isHidden());
    toast = "3 of 3 prints passed";
    EXPECT_TRUE(showing("3 of 3 prints passed"));
    executor.advance(3999ms);
    EXPECT_EQ(toast.get(), "3 of 3 prints passed");
    executor.advance(1ms);
    EXPECT_EQ(toast.get(), std::nullopt);
    EXPECT_TRUE(banner->isHidden());
}

TEST_F(Banner, EveryNewTextGetsItsOwnFourSeconds) {
    toast = "building…";
    executor.advance(3s);
    toast = "session built";
    executor.advance(1500ms); // the first text's time is up, the second's is not
    EXPECT_TRUE(showing("session built"));
    executor.advance(2499ms);
    EXPECT_EQ(toast.get(), "session built");
    executor.advance(1ms);
    EXPECT_EQ(toast.get(), std::nullopt);

    // A message set again after it went starts over too.
    toast = "session built";
    executor.advance(4s);
    EXPECT_EQ(toast.get(), std::nullopt);
}

TEST_F(Banner, AMessageClearedByOtherCodeGoesAtOnceAndNothingElseChanges) {
    toast = "not connected to Pro Tools";
    executor.advance(1s);
    toast = std::nullopt;
    EXPECT_TRUE(banner->isHidden());
    toast = "later text";
    executor.advance(3s); // the first text's timer falls due here and must leave this one alone
    EXPECT_EQ(toast.get(), "later text");
    executor.advance(1s);
    EXPECT_EQ(toast.get(), std::nullopt);
}

TEST_F(Banner, ClosingTheWindowClearsTheMessageItShowsAtOnce) {
    toast = "delivered 2 files";
    banner.reset();
    EXPECT_EQ(toast.get(), std::nullopt);
    toast = "next";
    executor.advance(10s); // the gone banner's timer touches nothing
    EXPECT_EQ(toast.get(), "next");
}

TEST_F(Banner, AMessageAlreadySetWhenTheBannerAppearsIsTimedFromThen) {
    banner.reset();
    toast = "waiting";
    executor.advance(10s);
    banner = std::make_unique<ToastBanner>(toast, executor);
    EXPECT_TRUE(showing("waiting"));
    executor.advance(4s);
    EXPECT_EQ(toast.get(), std::nullopt);
}

} // namespace
