/*
 * Checks the shape that errors built on Support::Error share: a kind, and a text that description
 * and what both return unchanged. Two small families defined here, each with its own kind enum,
 * show that a handler for one family's base passes over the other's errors. The remaining tests
 * cover catching through std::exception, carrying a copy in an exception_ptr, and SupportError
 * having the same shape.
 */
#include "support/errors/Error.hpp"
#include "support/errors/SupportError.hpp"

#include <exception>
#include <gtest/gtest.h>
#include <string>

namespace {

// Each enum makes Support::Error a different base class, and that alone keeps the two families
// apart when caught.
enum class ToneErrorKind { clipped, silent };
enum class StoreErrorKind { full };

class ToneError : public Support::Error<ToneErrorKind> {
public:
    ToneError(Kind kind, std::string description) : Error(kind, std::move(description)) {}
};

// A second family whose base must never catch a ToneError.
class ShelfError : public Support::Error<StoreErrorKind> {
public:
    explicit ShelfError(std::string description) : Error(Kind::full, std::move(description)) {}
};

TEST(ErrorShape, KeepsTheKindAndTheUsersTextByteForByteInDescriptionAndWhat) {
    struct Case {
        const char* name;
        ToneErrorKind kind;
        std::string text;
    };
    const Case cases[] = {
        {"plain", ToneErrorKind::clipped, "cannot write 'Mix v2.wav': disk full"},
        {"empty", ToneErrorKind::silent, ""},
        {"UTF-8 and a dash", ToneErrorKind::silent, "Caf\u00e9 \u2014 \xF0\x9F\x8E\xB5 is silent"},
        {"quotes and a newline", ToneErrorKind::clipped, "line one\n\"two\"\t'three'"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const ToneError error(c.kind, c.text);
        EXPECT_EQ(error.kind(), c.kind);
        EXPECT_EQ(error.description(), c.text);
        EXPECT_EQ(std::string(error.what()), c.text);
        // Compares the pointers, not the text: what returns the description's own buffer, which
        // therefore lives only as long as the error.
        EXPECT_EQ(error.what(), error.description().c_str());
    }
}

TEST(ErrorShape, AHandlerOfStdExceptionReadsTheSameText) {
    try {
        throw ToneError(ToneErrorKind::clipped, "'Bass.wav' clips at 0:42");
    } catch (const std::exception& error) {
        EXPECT_STREQ(error.what(), "'Bass.wav' clips at 0:42");
        // Leaves the test once the handler has run; reaching the line after the handler means that
        // nothing was thrown.
        return;
    }
    FAIL() << "nothing was caught";
}

TEST(ErrorShape, OneFamilysBaseNeverCatchesAnotherFamilysError) {
    std::string caughtBy;
    try {
        try {
            // The inner handler names the other family's base, so the error must pass it and reach
            // the outer one; a match there would leave "shelf" in caughtBy.
            throw ToneError(ToneErrorKind::silent, "the print is silent");
        } catch (const Support::Error<StoreErrorKind>&) {
            caughtBy = "shelf";
        }
    } catch (const Support::Error<ToneErrorKind>& error) {
        caughtBy = "tone";
        EXPECT_EQ(error.kind(), ToneErrorKind::silent);
        EXPECT_EQ(error.description(), "the print is silent");
    }
    EXPECT_EQ(caughtBy, "tone");
}

TEST(ErrorShape, ACopyCarriedAcrossAnExceptionPointerOutlivesTheOriginal) {
    std::exception_ptr carried;
    {
        std::string text = "the shelf is full: ";
        text += std::string(200, 'x'); // longer than any small-string buffer
        // The pointer holds its own exception object. The temporary ShelfError and the
        // 219-character text (19 + 200) are gone by the end of the block, so a borrowed buffer
        // would show up below.
        carried = std::make_exception_ptr(ShelfError(text));
    }
    try {
        std::rethrow_exception(carried);
    } catch (const ShelfError& error) {
        EXPECT_EQ(error.kind(), StoreErrorKind::full);
        EXPECT_EQ(error.description(), "the shelf is full: " + std::string(200, 'x'));
        EXPECT_EQ(error.what(), error.description().c_str());
    }
}

TEST(ErrorShape, TheSharedHelpersErrorIsOfTheSameShape) {
    const Support::SupportError error(Support::SupportError::Kind::io, "cannot read 'a.wav': No such file");
    // Binding to the base compiles only while SupportError derives publicly from this Error, and
    // the checks below read through the base alone.
    const Support::Error<Support::SupportErrorKind>& base = error;
    EXPECT_EQ(base.kind(), Support::SupportErrorKind::io);
    EXPECT_EQ(base.description(), "cannot read 'a.wav': No such file");
    EXPECT_STREQ(base.what(), "cannot read 'a.wav': No such file");
}

} // namespace
