#!/usr/bin/env python3
"""HiSLIP scenarios against a running instrument, one per run, for tst_HislipServer:

    hislip_scenarios.py HOST PORT SCENARIO

Exit 0 when the scenario held, 1 with the reason on stderr when it did not.
"""

import os
import socket
import struct
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import hislip_client as hs  # noqa: E402


def expect(condition, what):
    if not condition:
        raise AssertionError(what)


def errors(client):
    """Empties the error queue; returns its entries."""
    found = []
    for _ in range(20):
        entry = client.query("SYST:ERR?")
        if entry.startswith("+0,") or entry.startswith("0,"):
            break
        found.append(entry.strip())
    return found


def session_ids(host, port):
    a = hs.Client(host, port)
    b = hs.Client(host, port)
    expect((a.session_id, b.session_id) == (1, 2), "ids %d, %d" % (a.session_id, b.session_id))
    expect(a.version == hs.PROTOCOL_1_0, "version 0x%x" % a.version)
    expect(a.server_vendor == b"ZO", "vendor %r" % a.server_vendor)
    a.close()
    # The freed slot is found once the instrument has seen the close.
    deadline = time.monotonic() + 5
    while True:
        c = hs.Client(host, port)
        if c.session_id == 1 or time.monotonic() > deadline:
            break
        c.close()
        time.sleep(0.05)
    expect(c.session_id == 1, "reused id %d" % c.session_id)
    expect(c.query("*IDN?").count(",") == 3, "identity after reuse")
    b.close()
    c.close()


def query_message_id(host, port):
    with hs.Client(host, port) as c:
        c.write("*IDN?\n", message_id=7)
        reply = c.read()
        expect(reply.type == hs.DATA_END and reply.parameter == 7, "answer %r" % reply)
        expect(reply.payload.endswith(b"\n") and reply.payload.count(b",") == 3,
               "identity %r" % reply.payload)
        errors(c)


def oversized_payload(host, port):
    with hs.Client(host, port) as c:
        c.sync.send(hs.DATA_END, 0, c.next_id(), b"A" * 5000)
        reply = c.sync.receive()
        expect(reply.type == hs.ERROR and reply.control == 4, "reply %r" % reply)
        # The connection stays usable.
        expect(c.query("*IDN?").count(",") == 3, "identity after the refusal")


def overlong_message_in_large_pieces(host, port):
    with hs.Client(host, port) as c:
        c.query("*CLS;*ESE 0;*SRE 0;*OPC?")
        errors(c)
        # A message longer than the input, in pieces larger than it: each such piece gets
        # Error 4, and its whole message is refused to its END with one -363: none of it runs,
        # also when it holds lines (a refused piece is not read, newlines neither).
        for message in (b"*ESE 1;" + b" " * 20000 + b";*ESE 77;*SRE 32",
                        b"*ESE 8\n" * 1200 + b"*ESE 77;*SRE 32"):
            pieces = [message[at:at + 8192] for at in range(0, len(message), 8192)]
            for piece in pieces[:-1]:
                c.write(piece, end=False)
            c.write(pieces[-1], end=True)
            for piece in pieces:
                if len(piece) > 4096:
                    reply = c.sync.receive()
                    expect(reply.type == hs.ERROR and reply.control == 4, "reply %r" % reply)
            registers = [v.strip().lstrip("+") for v in c.query("*ESE?;*SRE?").split(";")]
            expect(registers == ["0", "0"], "the refused message ran: %r" % registers)
            found = errors(c)
            expect(found == ['-363,"Input buffer overrun"'], "errors %r" % found)
            # The next message is taken as usual.
            expect(c.query("*ESE 4;*ESE?").strip().lstrip("+") == "4", "the next message")
            c.query("*ESE 0;*OPC?")


def many_lines_in_one_write(host, port):
    with hs.Client(host, port) as c:
        c.query("*CLS;*OPC?")
        errors(c)
        # One write of 1000 short lines (29 kB) as a VISA library sends it: Data messages as
        # large as the server takes (its maximum message size less the header), DataEnd last.
        reply = c.async_request(hs.ASYNC_MAXIMUM_MESSAGE_SIZE, 0, 0, struct.pack(">Q", 1 << 20))
        expect(reply.type == hs.ASYNC_MAXIMUM_MESSAGE_SIZE_RESPONSE, "reply %r" % reply)
        size = struct.unpack(">Q", reply.payload)[0] - hs.HEADER.size
        text = b"".join(b"SOUR:CURR:LEV:IMM:AMPL %.3f\n" % (i / 1000) for i in range(1, 1001))
        pieces = [text[at:at + size] for at in range(0, len(text), size)]
        for piece in pieces[:-1]:
            c.write(piece, end=False)
        c.write(pieces[-1], end=True)
        level = float(c.query("SOUR:CURR?", timeout=30.0))
        expect(level == 1.0, "the last line did not run: %r" % level)
        found = errors(c)
        expect(found == [], "errors %r" % found)


def overlong_block_header(host, port):
    with hs.Client(host, port) as c:
        errors(c)
        # A header promising more than the instrument holds refuses its message at once; the
        # rest of it goes to its END (with bytes or without), never into the next messages.
        lie = "*ESE #9100000000"
        c.write(lie, end=False)
        c.write(";*ESE 1", end=True)
        expect(c.query("*IDN?").count(",") == 3, "identity after a header ended by END")
        c.write(lie, end=False)
        c.write("", end=True)
        for _ in range(3):
            expect(c.query("SYST:VERS?").strip() != "", "version after an empty END")
        c.write(lie, end=True)
        c.write(lie, end=False)
        for _ in range(40):
            c.write("A" * 3000, end=False)
        c.write(";*ESE 2", end=True)
        expect(c.query("*IDN?").count(",") == 3, "identity after 120 kB following the header")
        # A block beyond the limit, sent whole: its bytes are data, newlines included.
        data = ("b" * 1000 + "\n*ESE 4\n").ljust(5000, "b")
        c.write("*ESE #45000" + data[:4000], end=False)
        c.write(data[4000:] + "\n", end=True)
        expect(c.query("*IDN?").count(",") == 3, "identity after a block beyond the limit")
        found = errors(c)
        expect(found == ['-363,"Input buffer overrun"'] * 5, "errors %r" % found)
        expect(c.query("*ESE?").strip() in ("0", "+0"), "a refused message ran")


def exclusive_lock_blocks_data(host, port):
    with hs.Client(host, port) as a, hs.Client(host, port) as b:
        expect(a.lock(1000) == 1, "exclusive lock granted")
        info = a.async_request(hs.ASYNC_LOCK_INFO)
        expect((info.control, info.parameter) == (1, 1), "lock info %r" % info)
        mid = b.write("*IDN?\n")
        expect(b.sync.nothing_within(0.3), "B answered while A holds the lock")
        expect(a.query("*IDN?").count(",") == 3, "A still served")
        expect(a.unlock() == 1, "exclusive release")
        reply = b.read()
        expect(reply.type == hs.DATA_END and reply.parameter == mid, "B after release %r" % reply)


def relock_releases_held_message(host, port):
    # A holds the exclusive lock and C's query waits for it. A lets the lock go and takes it
    # again at once (a lock per job), or B, waiting, takes it when A lets it go; then the lock
    # goes for good: C's query is answered then, every round.
    with hs.Client(host, port) as a, hs.Client(host, port) as b, hs.Client(host, port) as c:
        for waiter in (False, True):
            for round_ in range(30):
                what = "%s, round %d" % ("waiter" if waiter else "relock", round_)
                expect(a.lock(0) == 1, "%s: A locks" % what)
                if waiter:
                    b.asyn.send(hs.ASYNC_LOCK, 1, 60000)
                mid = c.write("*IDN?\n")
                # A's round trip gives C's session the time to hold the query.
                expect(a.query("*OPC?").strip() == "1", "%s: A served" % what)
                if waiter:
                    expect(a.unlock() == 1, "%s: A releases" % what)
                    expect(b.asyn.receive(10).control == 1, "%s: B takes the lock" % what)
                    expect(b.unlock() == 1, "%s: B releases" % what)
                else:
                    a.asyn.send_raw(hs.encode(hs.ASYNC_LOCK, 0) + hs.encode(hs.ASYNC_LOCK, 1))
                    results = [a.asyn.receive().control for _ in range(2)]
                    expect(results == [1, 1], "%s: release and lock %r" % (what, results))
                    expect(a.unlock() == 1, "%s: A releases again" % what)
                try:
                    reply = c.read(10)
                except TimeoutError:
                    raise AssertionError("%s: C's query was not answered" % what) from None
                expect(reply.type == hs.DATA_END and reply.parameter == mid,
                       "%s: C's answer %r" % (what, reply))


def shared_locks(host, port):
    with hs.Client(host, port) as a, hs.Client(host, port) as b, hs.Client(host, port) as c:
        expect(a.lock(0, b"bench") == 1, "A shared")
        expect(b.lock(0, b"bench") == 1, "same string granted at once")
        started = time.monotonic()
        expect(c.lock(100, b"other") == 0, "other string fails")
        waited = time.monotonic() - started
        expect(0.08 <= waited < 2.0, "waited %.3f s" % waited)
        expect(b.lock(0, b"bench") == 3, "a second shared lock of one client is an error")
        expect(a.unlock() == 2 and b.unlock() == 2, "shared releases")
        expect(c.unlock() == 3, "release without a lock")
        # A free lock is granted even with no time to wait.
        expect(c.lock(0) == 1 and c.unlock() == 1, "free exclusive lock with timeout 0")


def long_lock_string(host, port):
    with hs.Client(host, port) as a, hs.Client(host, port) as b:
        expect(a.lock(0, b"x" * 300) == 3, "300-byte lock string")
        expect(a.lock(0, b"y" * 255) == 1, "255-byte lock string")
        expect(b.lock(0, b"y" * 255) == 1, "the same long string shared")
        expect(b.lock(50, b"x" * 300) == 3, "still refused while locked")


def remote_local_codes(host, port):
    with hs.Client(host, port) as c:
        for code in range(7):
            reply = c.async_request(hs.ASYNC_REMOTE_LOCAL_CONTROL, code)
            expect(reply.type == hs.ASYNC_REMOTE_LOCAL_RESPONSE, "code %d: %r" % (code, reply))
        reply = c.async_request(hs.ASYNC_REMOTE_LOCAL_CONTROL, 7)
        expect(reply.type == hs.ERROR and reply.control == 2, "code 7: %r" % reply)
        expect(c.asyn.nothing_within(0.2), "a response followed the error")


def device_clear(host, port):
    with hs.Client(host, port) as c:
        # An unterminated message waits in the input buffer; the clear throws it away.
        c.write("*IDN", end=False)
        reply = c.async_request(hs.ASYNC_DEVICE_CLEAR)
        expect(reply.type == hs.ASYNC_DEVICE_CLEAR_ACKNOWLEDGE, "acknowledge %r" % reply)
        c.sync.send(hs.DEVICE_CLEAR_COMPLETE, 0)
        reply = c.sync.receive()
        expect(reply.type == hs.DEVICE_CLEAR_ACKNOWLEDGE and reply.control == 0,
               "complete %r" % reply)
        c.message_id = 0xFFFFFF00
        c.rmt_delivered = 0
        expect(c.query("*IDN?").count(",") == 3, "the pending text was not kept")
        found = errors(c)
        expect(found == [], "errors after the clear: %r" % found)


def clear_after_a_query(host, port):
    # A client that keeps its RMT-delivered flag across the clear (pyvisa-py 0.8) and one that
    # starts afresh are served alike: an answer read before the clear interrupted nothing, one
    # sent and not read is interrupted by the next message, and one not read before a clear
    # goes with the clear.
    for keeps in (True, False):
        with hs.Client(host, port, rmt_across_clear=keeps) as c:
            c.query("*CLS;*OPC?")
            errors(c)
            c.query("*OPC?")
            c.device_clear()
            expect(c.query("*IDN?").count(",") == 3, "identity after the clear")
            found = errors(c)
            expect(found == [], "read, clear, query (flag kept: %s): %r" % (keeps, found))
            # Arrived, not delivered: the next message interrupts it.
            c.write("*IDN?\n")
            expect(c.sync.receive().type == hs.DATA_END, "the answer left unread")
            expect(c.query("*OPC?").strip() == "1", "the query after the unread answer")
            found = errors(c)
            expect(found == ['-410,"Query INTERRUPTED"'],
                   "unread, query (flag kept: %s): %r" % (keeps, found))
            c.write("*IDN?\n")
            expect(c.sync.receive().type == hs.DATA_END, "the answer left unread")
            c.device_clear()
            expect(c.query("*IDN?").count(",") == 3, "identity after the clear")
            found = errors(c)
            expect(found == [], "unread, clear, query (flag kept: %s): %r" % (keeps, found))


def overlapped_ids(host, port):
    with hs.Client(host, port) as c:
        expect(c.async_request(hs.ASYNC_DEVICE_CLEAR).type == hs.ASYNC_DEVICE_CLEAR_ACKNOWLEDGE,
               "acknowledge")
        c.sync.send(hs.DEVICE_CLEAR_COMPLETE, 1)
        reply = c.sync.receive()
        expect(reply.type == hs.DEVICE_CLEAR_ACKNOWLEDGE and reply.control == 1, "%r" % reply)
        c.write("*IDN?\n*IDN?\n")
        ids = [c.read().parameter for _ in range(2)]
        expect(ids == [0xFFFFFF00, 0xFFFFFF02], "ids %s" % [hex(i) for i in ids])


def service_request(host, port):
    with hs.Client(host, port) as c:
        c.write("*CLS;*SRE 16\n")
        expect(c.query("*SRE?").strip() in ("16", "+16"), "enable")
        reply = c.asyn.receive()
        expect(reply.type == hs.ASYNC_SERVICE_REQUEST and reply.control & 0x50 == 0x50,
               "request %r" % reply)
        status = c.async_request(hs.ASYNC_STATUS_QUERY, 1)
        expect(status.type == hs.ASYNC_STATUS_RESPONSE and status.control & 0x40,
               "status %r" % status)
        c.write("*SRE 0\n")


def bad_async_initialize(host, port):
    with hs.Client(host, port) as a:
        for session_id in (0, 5, 65535, 3):
            ch = hs.Channel(host, port)
            ch.send(hs.ASYNC_INITIALIZE, 0, session_id)
            reply = ch.receive()
            expect(reply.type == hs.FATAL_ERROR and reply.control == 3,
                   "id %d: %r" % (session_id, reply))
            ch.close()
        # A slot that already has its asynchronous connection refuses a second one.
        ch = hs.Channel(host, port)
        ch.send(hs.ASYNC_INITIALIZE, 0, a.session_id)
        reply = ch.receive()
        expect(reply.type == hs.FATAL_ERROR and reply.control == 3, "second async %r" % reply)
        ch.close()
        expect(a.query("*IDN?").count(",") == 3, "others still served")
        with hs.Client(host, port) as b:
            expect(b.query("*IDN?").count(",") == 3, "a new client served")


def async_close_keeps_slot(host, port):
    c = hs.Client(host, port)
    c.write("*SRE 16\n")
    c.asyn.close()
    c.asyn = None
    # Answers still go out; the service request has nowhere to go and harms nothing.
    for _ in range(3):
        expect(c.query("*IDN?").count(",") == 3, "served after the async close")
    c.write("*SRE 0\n")
    c.close()


def messages_before_initialize(host, port):
    ch = hs.Channel(host, port)
    for mtype in (hs.DATA_END, hs.ASYNC_LOCK, hs.ASYNC_STATUS_QUERY, hs.ASYNC_DEVICE_CLEAR):
        ch.send(mtype, 0, 0, b"*IDN?\n" if mtype == hs.DATA_END else b"")
        reply = ch.receive()
        expect(reply.type == hs.FATAL_ERROR and reply.control == 2, "type %d: %r" % (mtype, reply))
    ch.send(99)
    reply = ch.receive()
    expect(reply.type == hs.ERROR and reply.control == 1, "unknown type: %r" % reply)
    # Only the device's own name and a protocol version in common open a session.
    for parameter, sub_address in (((hs.PROTOCOL_1_0 << 16) | 0x0102, b"hislip9"),
                                   ((0x0900 << 16) | 0x0102, b"hislip0")):
        ch.send(hs.INITIALIZE, 0, parameter, sub_address)
        reply = ch.receive()
        expect(reply.type == hs.FATAL_ERROR and reply.control == 3,
               "initialize %#x %r: %r" % (parameter, sub_address, reply))
    # Garbage before a prologue is skipped.
    ch.send_raw(b"garbage\x00\xffH")
    ch.send(hs.INITIALIZE, 0, (hs.PROTOCOL_1_0 << 16) | 0x0102)
    reply = ch.receive()
    expect(reply.type == hs.INITIALIZE_RESPONSE, "initialize after garbage %r" % reply)
    ch.send(hs.INITIALIZE, 0, hs.PROTOCOL_1_0 << 16)
    reply = ch.receive()
    expect(reply.type == hs.FATAL_ERROR and reply.control == 3, "second initialize %r" % reply)
    ch.close()


def fifth_client(host, port):
    clients = [hs.Client(host, port, asynchronous=False) for _ in range(4)]
    try:
        hs.Client(host, port, asynchronous=False)
    except ConnectionRefusedError as refused:
        expect("type=2, control=4" in str(refused), str(refused))
    else:
        raise AssertionError("a fifth client was served")
    for c in clients:
        c.close()


def session_per_job(host, port):
    # Three clients hold their sessions; a fourth opens one per job and closes it at once, as
    # fast as it can: the closed session's slot is there for the next one every time.
    held = [hs.Client(host, port) for _ in range(3)]
    refused = 0
    for _ in range(1000):
        try:
            hs.Client(host, port).close()
        except ConnectionRefusedError:
            refused += 1
    expect(refused == 0, "refused %d of 1000 sessions" % refused)
    # The system may take a new connection before the end of one closed just before it: the
    # next session's Initialize goes out first here, the old session's close right after it.
    last = hs.Client(host, port)
    channels = [last.sync, last.asyn]
    for round_ in range(300):
        sync = hs.Channel(host, port)
        sync.send(hs.INITIALIZE, 0, (hs.PROTOCOL_1_0 << 16) | 0x5059, b"hislip0")
        for channel in channels:
            channel.close()
        reply = sync.receive()
        expect(reply.type == hs.INITIALIZE_RESPONSE, "round %d: Initialize %r" % (round_, reply))
        channels = [sync]
    channels[0].close()
    expect(held[0].query("*IDN?").count(",") == 3, "a held session after the rounds")
    for c in held:
        c.close()


def hostile_client(host, port):
    # A flood of garbage and over-long headers, then an idle half-open connection: the
    # instrument keeps serving a well-behaved client throughout.
    with hs.Client(host, port) as good:
        flood = hs.Channel(host, port)
        flood.send_raw(os.urandom(200000))
        flood.send_raw(hs.HEADER.pack(b"HS", hs.DATA, 0, 0, 1 << 40))
        idle = socket.create_connection((host, port))
        idle.sendall(b"HS\x00")
        expect(good.query("*IDN?").count(",") == 3, "served during the flood")
        flood.close()
        idle.close()
        expect(good.query("*IDN?").count(",") == 3, "served after the flood")


SCENARIOS = {f.__name__: f for f in (
    session_ids, query_message_id, oversized_payload, overlong_message_in_large_pieces,
    many_lines_in_one_write, overlong_block_header,
    exclusive_lock_blocks_data, relock_releases_held_message, shared_locks,
    long_lock_string, remote_local_codes, device_clear, clear_after_a_query, overlapped_ids,
    service_request,
    bad_async_initialize, async_close_keeps_slot, messages_before_initialize, fifth_client,
    session_per_job, hostile_client)}


def main(argv):
    if len(argv) != 4 or argv[3] not in SCENARIOS:
        print("usage: hislip_scenarios.py HOST PORT {%s}" % ",".join(SCENARIOS), file=sys.stderr)
        return 2
    try:
        SCENARIOS[argv[3]](argv[1], int(argv[2]))
    except (AssertionError, OSError, TimeoutError, ValueError, ConnectionError) as failure:
        print("%s: %s: %s" % (argv[3], type(failure).__name__, failure), file=sys.stderr)
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
