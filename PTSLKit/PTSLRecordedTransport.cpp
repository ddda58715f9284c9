/*
 * Answers requests from fixtures held in a map keyed by command name, which the constructors fill.
 * `send` logs the request, finds the fixture, lets `choose` pick an exchange and builds the reply
 * from it. One mutex guards the log and the cursors, so `choose`, which does not lock, must be
 * called with it held.
 */
#include "PTSLKit/PTSLRecordedTransport.hpp"

#include "PTSLKit/PTSLEnum.hpp"
#include "PTSLKit/PTSLFixtureError.hpp"
#include "support/AtomicFile.hpp"
#include "support/SupportError.hpp"

#include <algorithm>
#include <nlohmann/json.hpp>

namespace PTSLKit {
namespace {

// A body that is not a JSON object satisfies no rule but can still be answered by an exact
// body text or by an exchange without rules.
nlohmann::json bodyObject(const std::string& bodyJSON) {
    // With exceptions turned off, unparsable text, an empty body included, gives a discarded
    // value, which is not an object and so ends as {}.
    nlohmann::json body = nlohmann::json::parse(bodyJSON, nullptr, false);
    if (body.is_object()) return body;
    return nlohmann::json::object();
}

// Body members without a rule are ignored, and an empty rule map holds for every body.
bool rulesHold(const std::map<std::string, JSONScalar>& rules, const nlohmann::json& body) {
    return std::all_of(rules.begin(), rules.end(), [&](const auto& rule) {
        const auto member = body.find(rule.first);
        return member != body.end() && rule.second.matches(*member);
    });
}

PTSLFixture readFixtureFile(const std::filesystem::path& file) {
    const std::string text = Support::readWholeFile(file);
    try {
        return PTSLFixture::fromFileText(text);
    } catch (const std::exception& error) {
        // Parsing knows nothing of the file, so its error is wrapped to add the path; a read error
        // arises outside the try and passes unchanged.
        throw Support::SupportError(Support::SupportError::Kind::json,
                                    "cannot read the fixture " + file.string() + ": " + error.what());
    }
}

} // namespace

PTSLRecordedTransport::PTSLRecordedTransport(std::vector<PTSLFixture> fixtures) {
    for (PTSLFixture& fixture : fixtures) {
        // The key is a copy because the stored fixture must keep its own `command`, which `choose`
        // uses for cursors and errors.
        std::string command = fixture.command;
        fixtures_.insert_or_assign(std::move(command), std::move(fixture));
    }
}

PTSLRecordedTransport::PTSLRecordedTransport(const std::filesystem::path& directory) {
    for (const std::filesystem::directory_entry& entry : std::filesystem::directory_iterator(directory)) {
        if (entry.path().extension() != ".json") continue;
        PTSLFixture fixture = readFixtureFile(entry.path());
        std::string command = fixture.command;
        fixtures_.insert_or_assign(std::move(command), std::move(fixture));
    }
}

PTSLResponse PTSLRecordedTransport::send(const PTSLRequest& request, std::stop_token) {
    std::scoped_lock lock(mutex_);
    sent_.push_back(request);
    const std::string name = jsonName(request.header.command);
    const auto fixture = fixtures_.find(name);
    if (fixture == fixtures_.end()) throw PTSLFixtureError::noFixture(name);
    const PTSLExchange& exchange = choose(fixture->second, request);
    return PTSLResponse{
        .header = {.taskId = exchange.taskId.value_or(request.header.taskId),
                   .command = request.header.command,
                   .status = exchange.status,
                   .progress = 0,
                   .version = exchange.version.value_or(2025),
                   .versionMinor = exchange.versionMinor.value_or(10),
                   .versionRevision = exchange.versionRevision.value_or(0),
                   .versionedHeaderJSON = {}},
        .bodyJSON = exchange.responseBodyJSON,
        .errorJSON = exchange.responseErrorJSON,
    };
}

const PTSLExchange& PTSLRecordedTransport::choose(const PTSLFixture& fixture, const PTSLRequest& request) {
    const std::vector<PTSLExchange>& exchanges = fixture.exchanges;
    if (fixture.sequence.value_or(false)) {
        // Must precede the index arithmetic: with no exchanges `last` would be -1 and the index
        // would wrap to a huge value.
        if (exchanges.empty()) throw PTSLFixtureError::noExchange(fixture.command);
        std::int64_t& cursor = cursors_[fixture.command];
        const auto last = static_cast<std::int64_t>(exchanges.size()) - 1;
        // The cursor counts on while the index stops at the last exchange: with 3 exchanges, five
        // requests get indexes 0, 1, 2, 2, 2 and leave the cursor at 5.
        const PTSLExchange& exchange = exchanges[static_cast<std::size_t>(std::min(cursor, last))];
        ++cursor;
        return exchange;
    }
    // The whole list is searched for the exact text first, so such an exchange wins even over an
    // earlier one whose rules hold.
    if (!request.bodyJSON.empty()) {
        for (const PTSLExchange& exchange : exchanges)
            if (exchange.requestBodyJSON == request.bodyJSON) return exchange;
    }
    const nlohmann::json body = bodyObject(request.bodyJSON);
    // The first fit in list order wins, so an exchange with rules has to stand before one without,
    // which accepts every body.
    for (const PTSLExchange& exchange : exchanges)
        if (!exchange.match || rulesHold(*exchange.match, body)) return exchange;
    throw PTSLFixtureError::noExchange(fixture.command);
}

std::vector<std::string> PTSLRecordedTransport::commands() const {
    std::scoped_lock lock(mutex_);
    std::vector<std::string> names;
    for (const auto& entry : fixtures_)
        names.push_back(entry.first);
    return names;
}

std::vector<PTSLRequest> PTSLRecordedTransport::sent() const {
    std::scoped_lock lock(mutex_);
    return sent_;
}

std::map<std::string, std::int64_t> PTSLRecordedTransport::cursors() const {
    std::scoped_lock lock(mutex_);
    return cursors_;
}

} // namespace PTSLKit
