// fuzz: PTSLKit
// Hostile fixture files and error JSON: reading either throws or gives a record whose written
// form reads back equal, and a replaying transport built from a fixture that reads answers any
// request without crashing.

#include "PTSLKit/envelope/PTSLResponseError.hpp"
#include "PTSLKit/fixtures/PTSLFixture.hpp"
#include "PTSLKit/fixtures/PTSLFixtureError.hpp"
#include "PTSLKit/fixtures/PTSLRecordedTransport.hpp"

#include <cstdint>
#include <cstdlib>
#include <exception>
#include <string_view>

using namespace PTSLKit;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);

    try {
        const PTSLFixture fixture = PTSLFixture::fromFileText(text);
        if (!(PTSLFixture::fromFileText(fixture.fileText()) == fixture)) std::abort();
        PTSLRecordedTransport transport({fixture});
        for (const PTSLCommand command : {PTSLCommand::getTrackList, PTSLCommand::getTaskStatus}) {
            try {
                // The input doubles as a request body, so the rules see hostile bodies too.
                transport.send(PTSLRequest{.header = {.command = command}, .bodyJSON = std::string(text)},
                               {});
            } catch (const PTSLFixtureError&) {
            }
        }
    } catch (const PTSLFixtureError& error) {
        // Reading may refuse the text; a request without an answer must not escape the loop.
        if (error.kind() == PTSLFixtureError::Kind::noFixture ||
            error.kind() == PTSLFixtureError::Kind::noExchange)
            std::abort();
    } catch (const std::exception&) {
    }

    try {
        const PTSLResponseError errors = PTSLResponseError::decode(text);
        // An entry without a type is written as PT_UnknownError, so only the written form is
        // stable: it must read back to what it was written from.
        const PTSLResponseError written = PTSLResponseError::decode(errors.encode());
        if (!(PTSLResponseError::decode(written.encode()) == written)) std::abort();
        for (const PTSLCommandError& error : errors.errors)
            (void)error.description();
    } catch (const std::exception&) {
    }
    return 0;
}
