#include "Tessaly/app/shell/NumberText.hpp"

#include "support/process/ChildProcess.hpp"
#include "support/testing/ScratchFolder.hpp"

#include <QLocale>
#include <QString>
#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <gtest/gtest.h>

namespace {

using namespace std::chrono_literals;

std::string printed(const char* format, double value) {
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, format, value);
    return buffer;
}

TEST(NumberText, FormatsWithAFullStopUnderEveryLocale) {
    // A German locale of our own, made from the system's locale sources into a scratch folder.
    SupportTest::ScratchFolder folder;
    const auto made = Support::ChildProcess::run(
        {"localedef", "-i", "de_DE", "-f", "UTF-8", (folder.path() / "de_DE.UTF-8").string()}, 120s);
    if (!made.exit.succeeded()) GTEST_SKIP() << "no German locale can be made here: " << made.errors;
    ::setenv("LOCPATH", folder.path().c_str(), 1);
    ASSERT_NE(std::setlocale(LC_ALL, "de_DE.UTF-8"), nullptr);
    // What QApplication does to a German user's process: the C library now writes commas.
    ASSERT_EQ(printed("%.1f", -14.25), "-14,2");

    EXPECT_EQ(TessalyApp::numberText("%.1f", -14.25), "-14.2");
    EXPECT_EQ(TessalyApp::numberText("%+.1f", 0.96), "+1.0");
    EXPECT_EQ(TessalyApp::numberText("%.0f ± %.1f", -14.0, 1.0), "-14 ± 1.0");

    TessalyApp::keepCNumbers();
    EXPECT_EQ(printed("%.1f", -14.25), "-14.2");
    EXPECT_EQ(QString::number(-14.5), "-14.5");
    EXPECT_EQ(QLocale().decimalPoint(), ".");

    std::setlocale(LC_ALL, "C");
    QLocale::setDefault(QLocale::c());
    ::unsetenv("LOCPATH");
}

} // namespace
