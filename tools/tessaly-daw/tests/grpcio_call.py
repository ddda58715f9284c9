"""One scripting call to tessaly-daw through Python grpcio's own client.

The request envelope is written here byte by byte and the reply envelope read back the same
way, so nothing of the project's coding is involved. Prints one JSON object on stdout.
Usage: grpcio_call.py PORT [version]
With "version" it makes only a GetPTSLVersion call and reports its reply or its gRPC error.
"""
import json
import sys

import grpc


def varint(number):
    number &= (1 << 64) - 1
    out = bytearray()
    while True:
        low = number & 0x7F
        number >>= 7
        if number:
            out.append(low | 0x80)
        else:
            out.append(low)
            return bytes(out)


def field(number, wire_type, value):
    key = varint(number << 3 | wire_type)
    if wire_type == 0:
        return key + varint(value)
    return key + varint(len(value)) + value


def read_varint(data, at):
    shift = value = 0
    while True:
        byte = data[at]
        at += 1
        value |= (byte & 0x7F) << shift
        shift += 7
        if not byte & 0x80:
            return value, at


def read_fields(data):
    fields, at = {}, 0
    while at < len(data):
        key, at = read_varint(data, at)
        number, wire_type = key >> 3, key & 7
        if wire_type == 0:
            value, at = read_varint(data, at)
        elif wire_type == 2:
            length, at = read_varint(data, at)
            value, at = data[at:at + length], at + length
        else:
            raise ValueError("wire type %d" % wire_type)
        fields[number] = value
    return fields


def request(command, session_id="", body=""):
    header = field(2, 0, command) + field(3, 0, 5)
    if session_id:
        header += field(4, 2, session_id.encode())
    message = field(1, 2, header)
    if body:
        message += field(2, 2, body.encode())
    return message


def reply(data):
    fields = read_fields(data)
    header = read_fields(fields.get(1, b""))
    return {
        "command": header.get(2, 13),
        "status": header.get(3, 0),
        "body": json.loads(fields[2].decode()) if 2 in fields else None,
        "errors": json.loads(fields[3].decode()) if 3 in fields else None,
    }


def main():
    port = int(sys.argv[1])
    result = {}
    with grpc.insecure_channel("127.0.0.1:%d" % port) as channel:
        call = channel.unary_unary("/ptsl.PTSL/SendGrpcRequest")
        if sys.argv[2:] == ["version"]:
            try:
                result = reply(call(request(55), timeout=10))
            except grpc.RpcError as error:
                result = {"code": error.code().name, "details": error.details()}
            print(json.dumps(result, sort_keys=True))
            return
        registration = reply(call(request(70, body='{"application_name":"grpcio","company_name":"Kelo"}'),
                                  timeout=10))
        result["register"] = registration
        session_id = registration["body"]["session_id"]
        result["version"] = reply(call(request(55, session_id), timeout=10))
        result["unregistered"] = reply(call(request(42, "not-a-session"), timeout=10))
        result["unknownCommand"] = reply(call(request(60, session_id), timeout=10))
        try:
            channel.unary_unary("/ptsl.PTSL/Nothing")(b"", timeout=10)
            result["wrongPath"] = "answered"
        except grpc.RpcError as error:
            result["wrongPath"] = {"code": error.code().name, "details": error.details()}
    print(json.dumps(result, sort_keys=True))


if __name__ == "__main__":
    main()
