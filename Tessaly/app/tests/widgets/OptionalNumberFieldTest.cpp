/*
 * Pins down how text and number turn into each other in a field that may also be empty, and when
 * an edit is reported. One table covers parse, a second covers format and feeds each text back to
 * parse, and the last test types into a real field. Text that is no complete finite number gives
 * an empty value and not an error, so the field can hold it while the user is still typing.
 */
#include "Tessaly/app/widgets/OptionalNumberField.hpp"

#include <QSignalSpy>
#include <QTest>
#include <cmath>
#include <gtest/gtest.h>

namespace {

using TessalyApp::OptionalNumberField;

TEST(OptionalNumberField, ReadsOneWholeFiniteNumberOrNothing) {
    struct Case {
        const char* text;
        std::optional<double> value;
    };
    const Case cases[] = {
        {"-14", -14.0},
        {"-14.5", -14.5},
        {"+3", 3.0},
        {"1e-3", 0.001},
        {"-1.5E2", -150.0},
        {"0x10", 16.0},
        {"", std::nullopt},
        {"-14,5", std::nullopt},
        {" -14", std::nullopt},
        {"-14 ", std::nullopt},
        {"-", std::nullopt},
        {"1e", std::nullopt},
        {"abc", std::nullopt},
        // JSON has no place for these: they would make every later save of the sheet fail.
        {"inf", std::nullopt},
        {"-inf", std::nullopt},
        {"nan", std::nullopt},
        {"INFINITY", std::nullopt},
        {"1e999", std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(OptionalNumberField::parse(c.text), c.value);
    }
}

TEST(OptionalNumberField, ShowsTheShortestTextWithAFractionalPart) {
    struct Case {
        double value;
        const char* text;
    };
    // A value whose text has neither fraction nor exponent gets ".0" added. The exponent form
    // takes over between 0.0001 and 1e-5 at the small end, and between 1e15 and 1e16 at the large
    // one.
    const Case cases[] = {{-14, "-14.0"},     {1, "1.0"},
                          {-0.5, "-0.5"},     {0, "0.0"},
                          {0.1, "0.1"},       {-23.45, "-23.45"},
                          {0.0001, "0.0001"}, {1e-5, "1e-05"},
                          {1e16, "1e+16"},    {1e15, "1000000000000000.0"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(OptionalNumberField::format(c.value), c.text);
        EXPECT_EQ(OptionalNumberField::parse(c.text), c.value); // and it reads back
    }
}

TEST(OptionalNumberField, EveryEditSetsTheValueAndShowingAValueIsNoEdit) {
    OptionalNumberField field;
    QSignalSpy edits(&field, &OptionalNumberField::edited);
    field.setValue(-14.0);
    EXPECT_EQ(field.text(), "-14.0");
    EXPECT_EQ(edits.count(), 0);

    field.clear();
    QTest::keyClicks(&field, "-9");
    EXPECT_EQ(field.value(), -9.0);
    QTest::keyClicks(&field, "x");
    EXPECT_EQ(field.value(), std::nullopt);
    EXPECT_EQ(field.text(), "-9x"); // the typed text stays while it is being edited
    field.selectAll();
    QTest::keyClicks(&field, "inf");
    EXPECT_EQ(field.value(), std::nullopt);
    // One signal per key: two for "-9", one for "x" and three for "inf", whose first letter
    // replaces the selection. setValue and clear add none.
    EXPECT_EQ(edits.count(), 6);
    EXPECT_EQ(edits.last().at(0).value<std::optional<double>>(), std::nullopt);
}

} // namespace
