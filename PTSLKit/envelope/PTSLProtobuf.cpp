/*
 * Writes and reads the request and response envelopes field by field. Each encoder fills a
 * ProtoWriter and takes its bytes; each decoder pulls fields from a ProtoReader until none is left
 * and switches on the field number. An envelope carries its header as nested bytes in field 1, so
 * the envelope functions call the header ones. A field number appears both in an encoder and in
 * its decoder and must be changed in both. An absent field leaves the record's default in place,
 * apart from the command of a request header.
 */
#include "PTSLKit/envelope/PTSLProtobuf.hpp"

#include "PTSLKit/coding/PTSLEnum.hpp"
#include "PTSLKit/wire/ProtoReader.hpp"
#include "PTSLKit/wire/ProtoWriter.hpp"

namespace PTSLKit {
namespace {

// Keeps the two's-complement bits, so -1 becomes 18446744073709551615 and number() turns it back
// into -1.
std::uint64_t bits(std::int64_t value) {
    return static_cast<std::uint64_t>(value);
}

// A number field takes the varint whatever came; a text field takes the bytes.
std::int64_t number(const ProtoField& field) {
    return static_cast<std::int64_t>(field.varint);
}

PTSLCommand commandOr(std::int64_t id, PTSLCommand fallback) {
    return enumFromRaw<PTSLCommand>(id).value_or(fallback);
}

// The range is checked on the full 64-bit value before the cast, so 7 and -1 both give
// failedWithBadErrorResponse. A new status above 6 needs this bound raised too.
PTSLTaskStatus taskStatus(std::int64_t value) {
    if (value >= 0 && value <= 6) return static_cast<PTSLTaskStatus>(value);
    return PTSLTaskStatus::failedWithBadErrorResponse;
}

// When a field number comes twice, the later one wins. A missing command field leaves
// hostReadyCheck, the record's default, and a missing status leaves queued.
PTSLResponseHeader decodeResponseHeader(std::span<const std::uint8_t> bytes) {
    PTSLResponseHeader header;
    ProtoReader reader(bytes);
    while (const auto field = reader.nextField()) {
        switch (field->number) {
        case 1:
            header.taskId = field->string();
            break;
        case 2:
            header.command = commandOr(number(*field), PTSLCommand::hostReadyCheck);
            break;
        case 3:
            header.status = taskStatus(number(*field));
            break;
        case 4:
            header.progress = number(*field);
            break;
        case 5:
            header.version = number(*field);
            break;
        case 6:
            header.versionMinor = number(*field);
            break;
        case 7:
            header.versionRevision = number(*field);
            break;
        case 8:
            header.versionedHeaderJSON = field->string();
            break;
        default:
            break;
        }
    }
    return header;
}

// The numbering differs from the response header: 5 is the minor version here but the version
// there.
PTSLRequestHeader decodeRequestHeader(std::span<const std::uint8_t> bytes) {
    PTSLRequestHeader header;
    std::int64_t command = 0; // an absent command field is id 0
    ProtoReader reader(bytes);
    while (const auto field = reader.nextField()) {
        switch (field->number) {
        case 1:
            header.taskId = field->string();
            break;
        case 2:
            command = number(*field);
            break;
        case 3:
            header.version = number(*field);
            break;
        case 4:
            header.sessionId = field->string();
            break;
        case 5:
            header.versionMinor = number(*field);
            break;
        case 6:
            header.versionRevision = number(*field);
            break;
        case 7:
            header.versionedHeaderJSON = field->string();
            break;
        default:
            break;
        }
    }
    // Resolved after the loop so that an absent field and an explicit 0 give the same command.
    header.command = commandOr(command, PTSLCommand::hostReadyCheck);
    return header;
}

} // namespace

std::vector<std::uint8_t> PTSLProtobuf::encode(const PTSLRequestHeader& header) {
    ProtoWriter writer;
    writer.writeString(1, header.taskId);
    writer.writeVarintField(2, bits(rawValue(header.command)));
    writer.writeVarintField(3, bits(header.version));
    writer.writeString(4, header.sessionId);
    writer.writeVarintField(5, bits(header.versionMinor));
    writer.writeVarintField(6, bits(header.versionRevision));
    writer.writeString(7, header.versionedHeaderJSON);
    return writer.take();
}

std::vector<std::uint8_t> PTSLProtobuf::encode(const PTSLRequest& request) {
    ProtoWriter writer;
    // The header is encoded into its own buffer first, because a nested message is preceded by its
    // length.
    writer.writeBytes(1, encode(request.header));
    writer.writeString(2, request.bodyJSON);
    return writer.take();
}

std::vector<std::uint8_t> PTSLProtobuf::encode(const PTSLResponseHeader& header) {
    ProtoWriter writer;
    writer.writeString(1, header.taskId);
    writer.writeVarintField(2, bits(rawValue(header.command)));
    writer.writeVarintField(3, bits(rawValue(header.status)));
    writer.writeVarintField(4, bits(header.progress));
    writer.writeVarintField(5, bits(header.version));
    writer.writeVarintField(6, bits(header.versionMinor));
    writer.writeVarintField(7, bits(header.versionRevision));
    writer.writeString(8, header.versionedHeaderJSON);
    return writer.take();
}

std::vector<std::uint8_t> PTSLProtobuf::encode(const PTSLResponse& response) {
    ProtoWriter writer;
    writer.writeBytes(1, encode(response.header));
    writer.writeString(2, response.bodyJSON);
    writer.writeString(3, response.errorJSON);
    return writer.take();
}

PTSLResponse PTSLProtobuf::decodeResponse(std::span<const std::uint8_t> bytes) {
    PTSLResponse response;
    ProtoReader reader(bytes);
    while (const auto field = reader.nextField()) {
        switch (field->number) {
        case 1:
            // Replaces the whole header, so a second field 1 does not merge with the first. A wire
            // error inside the header ends the entire decode.
            response.header = decodeResponseHeader(field->bytes);
            break;
        case 2:
            response.bodyJSON = field->string();
            break;
        case 3:
            response.errorJSON = field->string();
            break;
        default:
            break;
        }
    }
    return response;
}

PTSLRequest PTSLProtobuf::decodeRequest(std::span<const std::uint8_t> bytes) {
    PTSLRequest request;
    // The record would otherwise start with command id 0. This value lasts only when no header
    // field follows, since decodeRequestHeader's result replaces the header whole.
    request.header.command = PTSLCommand::hostReadyCheck;
    ProtoReader reader(bytes);
    while (const auto field = reader.nextField()) {
        switch (field->number) {
        case 1:
            request.header = decodeRequestHeader(field->bytes);
            break;
        case 2:
            request.bodyJSON = field->string();
            break;
        default:
            break;
        }
    }
    return request;
}

} // namespace PTSLKit
