/*
 * Turns the body of one gRPC call into a session command and the session's answer back into a
 * framed body. handle() decodes first, then checks the faults that take the place of an answer; a
 * call caught there reaches the session only as a log line. The faults that damage a reply come
 * last, after the command has run and its effects stand. Connection threads share one object: the
 * fault list is const and the call counter atomic.
 */
#include "tools/tessaly-daw/DAWService.hpp"

#include "PTSLKit/grpc/GRPCFrame.hpp"
#include "PTSLKit/envelope/PTSLProtobuf.hpp"
#include "PTSLKit/wire/ProtoReader.hpp"
#include "tools/tessaly-daw/DAWSession.hpp"

#include <algorithm>
#include <fmt/format.h>
#include <optional>

namespace TessalyDAW {

namespace {

using PTSLKit::GRPCFrame;

std::span<const std::uint8_t> asBytes(std::string_view text) {
    return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

std::string framed(const PTSLKit::PTSLResponse& response) {
    const auto frame = GRPCFrame::encode(PTSLKit::PTSLProtobuf::encode(response));
    return {frame.begin(), frame.end()};
}

// The command id as sent. The envelope decoder reads an id that no command has as
// HostReadyCheck, which would answer an unknown command as if it were a ready check.
std::optional<std::uint64_t> sentCommandId(std::span<const std::uint8_t> message) {
    // Reads the protobuf by hand: field 1 with wire type 2 is the header, and field 2 with wire
    // type 0 inside it is the id. The bytes 0A 02 10 05 give 5; a message without such a field
    // gives no id.
    std::optional<std::uint64_t> id;
    PTSLKit::ProtoReader request(message);
    while (const auto field = request.nextField()) {
        if (field->number != 1 || field->wireType != 2) continue;
        id.reset(); // a later header replaces an earlier one
        PTSLKit::ProtoReader header(field->bytes);
        while (const auto headerField = header.nextField())
            if (headerField->number == 2 && headerField->wireType == 0) id = headerField->varint;
    }
    return id;
}

const DAWFault* firstFault(const DAWFaults& faults, DAWFault::Kind kind, PTSLKit::PTSLCommand command) {
    for (const DAWFault& fault : faults)
        if (fault.kind == kind && fault.appliesTo(command)) return &fault;
    return nullptr;
}

} // namespace

DAWService::DAWService(DAWSession& session, DAWFaults faults)
    : session_(session), faults_(std::move(faults)) {}

DAWReply DAWService::handle(std::string_view body) {
    DAWReply reply;
    PTSLKit::PTSLRequest request;
    std::optional<std::uint64_t> unknownId;
    try {
        const auto messages = GRPCFrame::decode(asBytes(body));
        if (messages.size() != 1)
            throw std::runtime_error(fmt::format("{} gRPC messages in the request", messages.size()));
        request = PTSLKit::PTSLProtobuf::decodeRequest(messages.front());
        if (request.header.command == PTSLKit::PTSLCommand::hostReadyCheck)
            unknownId = sentCommandId(messages.front());
    } catch (const std::exception& error) {
        reply.kind = DAWReply::Kind::grpcStatus;
        reply.grpcCode = 3;
        reply.grpcMessage = fmt::format("cannot read the request: {}", error.what());
        return reply;
    }
    const PTSLKit::PTSLCommand command = request.header.command;

    // Counted only once the request has been read, so an unreadable body uses up no number. With
    // closeAfter at 3, calls 1 to 3 go on and the fourth is dropped.
    const std::int64_t number = ++calls_;
    for (const DAWFault& fault : faults_)
        if (fault.kind == DAWFault::Kind::closeAfter && number > fault.number) {
            session_.logRefusedCall(request, "connection dropped");
            reply.kind = DAWReply::Kind::dropConnection;
            return reply;
        }
    if (firstFault(faults_, DAWFault::Kind::http503, command)) {
        session_.logRefusedCall(request, "HTTP 503");
        reply.kind = DAWReply::Kind::httpStatus;
        reply.httpStatus = 503;
        return reply;
    }
    if (const DAWFault* fault = firstFault(faults_, DAWFault::Kind::trailersOnly, command)) {
        session_.logRefusedCall(request, fmt::format("grpc-status {}", fault->number));
        reply.kind = DAWReply::Kind::grpcStatus;
        reply.grpcCode = fault->number;
        reply.grpcMessage = fault->message;
        return reply;
    }
    if (firstFault(faults_, DAWFault::Kind::silent, command)) {
        session_.logRefusedCall(request, "no answer");
        reply.kind = DAWReply::Kind::silent;
        return reply;
    }

    // The sent id matters only where the decoder said hostReadyCheck. A genuine ready check, or a
    // header without an id, goes the usual way.
    const PTSLKit::PTSLResponse response =
        unknownId && *unknownId !=
                         static_cast<std::uint64_t>(PTSLKit::rawValue(PTSLKit::PTSLCommand::hostReadyCheck))
            ? session_.refuseUnknownCommand(request, *unknownId)
            : session_.handle(request);
    reply.body = framed(response);
    if (firstFault(faults_, DAWFault::Kind::twoMessages, command)) {
        // A second reply that says the opposite: a client that reads past the first one fails.
        PTSLKit::PTSLResponse second = response;
        second.header.status = PTSLKit::PTSLTaskStatus::failed;
        second.bodyJSON.clear();
        second.errorJSON =
            R"({"errors":[{"command_error_message":"the second message of a reply","command_error_type":"PT_UnknownError","is_warning":false}]})";
        reply.body += framed(second);
    }
    // Sets the compressed flag of the first frame while its payload stays as it is; a second
    // message keeps its own flag.
    if (firstFault(faults_, DAWFault::Kind::compressed, command)) reply.body[0] = 1;
    // Keeps the five-byte prefix and half of the rest: 105 bytes become 55. A body of five bytes
    // or fewer is cut to 3, inside the prefix.
    if (firstFault(faults_, DAWFault::Kind::truncated, command))
        // The prefix still states the whole length.
        reply.body.resize(reply.body.size() > 5 ? 5 + (reply.body.size() - 5) / 2 : 3);
    return reply;
}

} // namespace TessalyDAW
