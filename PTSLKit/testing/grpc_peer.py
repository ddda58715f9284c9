"""A PTSL stand-in on Python grpcio, the gRPC implementation nobody here wrote.

Raw bytes at /ptsl.PTSL/SendGrpcRequest; the envelope is read and written by hand below.
Prints "PORT <n>" once it listens on a free loopback port, then serves until killed.

  RegisterConnection (70)  -> session id "S-1"
  GetPTSLVersion (55)      -> 2025.10.0
  any other command        -> echoes {"command", "session", "peer", "body"}; a body of
                              {"sleep": s} first sleeps s seconds, {"fail": text} ends the
                              call with NOT_FOUND and that text (trailers-only).
"""
import argparse
import json
import sys
import time
from concurrent import futures

import grpc


def read_varint(data, pos):
    result, shift = 0, 0
    while True:
        byte = data[pos]
        pos += 1
        result |= (byte & 0x7F) << shift
        if byte < 0x80:
            return result, pos
        shift += 7


def fields(data):
    pos = 0
    while pos < len(data):
        key, pos = read_varint(data, pos)
        number, wire = key >> 3, key & 7
        if wire == 0:
            value, pos = read_varint(data, pos)
        elif wire == 2:
            length, pos = read_varint(data, pos)
            value, pos = data[pos:pos + length], pos + length
        else:
            raise ValueError("unexpected wire type %d" % wire)
        yield number, value


def varint(value):
    out = bytearray()
    while value >= 0x80:
        out.append((value & 0x7F) | 0x80)
        value >>= 7
    out.append(value)
    return bytes(out)


def field(number, value):
    if isinstance(value, int):
        return varint(number << 3) + varint(value) if value else b""
    return varint(number << 3 | 2) + varint(len(value)) + value if value else b""


def response(command, body, status=3):
    header = field(2, command) + field(3, status) + field(5, 5)
    return field(1, header) + field(2, json.dumps(body, sort_keys=True).encode())


def handle(request, context):
    command, session, body = 0, "", ""
    for number, value in fields(request):
        if number == 1:
            for n, v in fields(value):
                if n == 2:
                    command = v
                elif n == 4:
                    session = v.decode()
        elif number == 2:
            body = value.decode()
    if command == 70:
        return response(command, {"session_id": "S-1"})
    if command == 55:
        return response(command, {"version": 2025, "version_minor": 10, "version_revision": 0})
    parsed = json.loads(body) if body else {}
    if "sleep" in parsed:
        time.sleep(parsed["sleep"])
    if "fail" in parsed:
        context.abort(grpc.StatusCode.NOT_FOUND, parsed["fail"])
    return response(command, {"command": command, "session": session, "peer": context.peer(), "body": body})


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--port", type=int, default=0, help="listen here (shared with others)")
    parser.add_argument("--idle-ms", type=int, default=0, help="close connections idle this long")
    args = parser.parse_args()
    options = []
    if args.idle_ms:
        options.append(("grpc.max_connection_idle_ms", args.idle_ms))
    server = grpc.server(futures.ThreadPoolExecutor(max_workers=4), options=options)
    handler = grpc.method_handlers_generic_handler(
        "ptsl.PTSL", {"SendGrpcRequest": grpc.unary_unary_rpc_method_handler(handle)})
    server.add_generic_rpc_handlers((handler,))
    port = server.add_insecure_port("127.0.0.1:%d" % args.port)
    server.start()
    print("PORT %d" % port, flush=True)
    server.wait_for_termination()


if __name__ == "__main__":
    sys.exit(main())
