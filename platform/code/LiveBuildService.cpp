/*
 * Fetches the build job list in one pass: the request is made from the operator's base URL and
 * key, sent, its answer checked, and the body decoded. The check runs before decoding so that a
 * refused answer is reported as a refusal and not as a malformed body.
 */
#include "platform/code/LiveBuildService.hpp"

#include "platform/foundation/AnswerDecoding.hpp"
#include "platform/foundation/KeloEnvironment.hpp"
#include "platform/foundation/KeloHTTPClient.hpp"

#include <exception>
#include <utility>

namespace KeloAPIKit {

LiveBuildService::LiveBuildService(BuildOperator door, std::shared_ptr<HTTPTransport> transport)
    : door_(std::move(door)), transport_(std::move(transport)) {}

std::vector<BuildJob> LiveBuildService::jobs(std::stop_token stop) {
    // The operator's base stands in for the platform's, so a path in it ("/ops/") is kept.
    const KeloEnvironment environment{door_.apiBaseURL, KeloEnvironment::builtIn().webOrigin};
    const HTTPRequest request{
        "GET",
        environment.url("/build/jobs"),
        {{"Accept", "application/json"}, {"Authorization", "Bearer " + door_.operatorKey}},
        std::nullopt,
        std::nullopt};
    HTTPResponse response;
    try {
        response = transport_->send(request, stop);
    } catch (...) {
        // Only failures of the send are converted here; validate and decodeAnswer throw past this
        // handler.
        throw KeloError::from(std::current_exception());
    }
    KeloHTTPClient::validate(response);
    return decodeAnswer<BuildJobsEnvelope>(response.body).jobs;
}

} // namespace KeloAPIKit
