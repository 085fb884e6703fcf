"""A small ONC-RPC client of the project's own (struct-packed), driving the instrument's
portmapper and VXI-11 channels where the VISA libraries cannot reach. One case per run:
    vxi11_rpc.py HOST CASE [PID [HISLIP_PORT [BOARD_ROOT]]]
PID, the instrument's process, is needed by the cases that see a lock wait under way in it;
HISLIP_PORT by those that clear over HiSLIP; BOARD_ROOT, the simulated board's, by those that
stall its link.
Exit status 0 when the case holds; otherwise the first failed check is printed.
"""
import os
import select
import socket
import struct
import sys
import threading
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import hislip_client  # noqa: E402
import thread_states  # noqa: E402

CORE, ABORT, INTR, PMAP = 395183, 395184, 395185, 100000
CORE_PORT, ABORT_PORT = 4510, 4511
WAITLOCK, END, TERMCHRSET = 0x01, 0x08, 0x80
REQCNT, CHR, REASON_END = 1, 2, 4
HOST = sys.argv[1]
PID = int(sys.argv[3]) if len(sys.argv) > 3 else None


class Failure(Exception):
    pass


def check(condition, what):
    if not condition:
        raise Failure(what)


def opaque(data):
    return struct.pack(">I", len(data)) + data + b"\0" * (-len(data) % 4)


def call_body(xid, prog, vers, proc, args, cred=b""):
    # AUTH_UNIX flavour 1 when a credential body is given, else AUTH_NULL
    flavour = 1 if cred else 0
    return struct.pack(">6I", xid, 0, 2, prog, vers, proc) + struct.pack(">I", flavour) + \
        opaque(cred) + struct.pack(">2I", 0, 0) + args


def record(body):
    return struct.pack(">I", 0x80000000 | len(body)) + body


class Rpc:
    """One TCP connection; calls return (accept status, result words as bytes)."""

    def __init__(self, port, prog=CORE, vers=1):
        self.sock = socket.create_connection((HOST, port), timeout=5)
        self.prog, self.vers, self.xid = prog, vers, 100

    def send_raw(self, data):
        self.sock.sendall(data)

    def recv_exact(self, n):
        data = b""
        while len(data) < n:
            chunk = self.sock.recv(n - len(data))
            if not chunk:
                raise Failure("connection closed")
            data += chunk
        return data

    def reply(self):
        body = b""
        while True:
            (mark,) = struct.unpack(">I", self.recv_exact(4))
            body += self.recv_exact(mark & 0x7FFFFFFF)
            if mark & 0x80000000:
                break
        xid, mtype, stat = struct.unpack(">3I", body[:12])
        check(mtype == 1 and stat == 0, "not an accepted reply")
        (accept,) = struct.unpack(">I", body[20:24])
        return xid, accept, body[24:]

    def call(self, proc, args=b"", prog=None, vers=None):
        self.xid += 1
        self.send_raw(record(call_body(self.xid, prog or self.prog, vers or self.vers,
                                       proc, args)))
        xid, accept, result = self.reply()
        check(xid == self.xid, "reply to another call")
        return accept, result

    def words(self, proc, args=b""):
        accept, result = self.call(proc, args)
        check(accept == 0, "procedure %d: accept status %d" % (proc, accept))
        return struct.unpack(">%dI" % (len(result) // 4), result[:len(result) // 4 * 4])

    # VXI-11 core procedures
    def create_link(self, device=b"inst0", lock=0, lock_timeout=0):
        e, lid, port, size = self.words(10, struct.pack(">iII", 1, lock, lock_timeout) +
                                        opaque(device))
        return e, lid, port, size

    def write(self, lid, data, flags=END, io=2000, lock_timeout=0):
        return self.words(11, struct.pack(">4I", lid, io, lock_timeout, flags) + opaque(data))

    def read(self, lid, size=1000, io=2000, flags=0, term=0, lock_timeout=0):
        accept, result = self.call(12, struct.pack(">6I", lid, size, io, lock_timeout, flags,
                                                   term))
        check(accept == 0, "device_read accept %d" % accept)
        error, reason, n = struct.unpack(">3I", result[:12])
        return error, reason, result[12:12 + n]

    def generic(self, proc, lid, flags=0, lock_timeout=0, io=2000):
        return self.words(proc, struct.pack(">4I", lid, flags, lock_timeout, io))

    def readstb(self, lid):
        return self.generic(13, lid)

    def lock(self, lid, flags=0, lock_timeout=0):
        return self.words(18, struct.pack(">3I", lid, flags, lock_timeout))[0]

    def unlock(self, lid):
        return self.words(19, struct.pack(">I", lid))[0]

    def query(self, lid, text):
        check(self.write(lid, text + b"\n") == (0, len(text) + 1), "write of %r" % text)
        error, reason, data = self.read(lid)
        check(error == 0 and reason & REASON_END, "read after %r: %d %d" % (text, error, reason))
        return data

    def close(self):
        self.sock.close()


def linked():
    rpc = Rpc(CORE_PORT)
    error, lid, port, size = rpc.create_link()
    check(error == 0 and lid != 0 and port == ABORT_PORT and size == 4096,
          "create_link: %r" % ((error, lid, port, size),))
    return rpc, lid


def instrument_threads():
    check(PID is not None, "the instrument's pid is needed")
    return thread_states.threads(PID)


def seen_sleeping(threads):
    """Whether one of the instrument's threads is seen in a sleep call: a connection's thread
    polling for the device lock. The threads are those that served only the connection in
    question (made after the other connections')."""
    return thread_states.seen(PID, threads, thread_states.sleeping, 10)


def getport_query(proc=3, prog=CORE, vers=1, pmap_vers=2, xid=7):
    return call_body(xid, PMAP, pmap_vers, proc, struct.pack(">4I", prog, vers, 6, 0))


def case_getport_udp():
    s = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
    s.settimeout(2)
    for prog, vers, port in ((CORE, 1, 4510), (ABORT, 1, 4511), (CORE, 2, 0), (PMAP, 2, 0)):
        s.sendto(getport_query(prog=prog, vers=vers), (HOST, 111))
        data, _ = s.recvfrom(100)
        check(len(data) == 28, "UDP reply of %d bytes" % len(data))
        words = struct.unpack(">7I", data)
        check(words == (7, 1, 0, 0, 0, 0, port), "GETPORT %d/%d: %r" % (prog, vers, words))
    # rpcbind versions 3 and 4: PROG_MISMATCH 2..2, at once
    for v in (3, 4):
        s.sendto(getport_query(pmap_vers=v), (HOST, 111))
        words = struct.unpack(">8I", s.recvfrom(100)[0])
        check(words[5:] == (2, 2, 2), "version %d: %r" % (v, words))
    s.sendto(getport_query(proc=0), (HOST, 111))
    check(struct.unpack(">6I", s.recvfrom(100)[0])[5] == 0, "NULL unanswered")
    s.sendto(b"\0\0\0\x09\0\0", (HOST, 111))  # truncated: GARBAGE_ARGS
    check(struct.unpack(">6I", s.recvfrom(100)[0])[5] == 4, "truncated call")


def case_getport_tcp():
    rpc = Rpc(111, PMAP, 2)
    rpc.send_raw(record(getport_query(prog=ABORT)))
    raw = rpc.recv_exact(32)
    check(struct.unpack(">8I", raw) == (0x8000001C, 7, 1, 0, 0, 0, 0, 4511), "TCP reply %r" % raw)
    accept, result = rpc.call(3, struct.pack(">4I", CORE, 1, 17, 0))
    check(accept == 0 and struct.unpack(">I", result)[0] == 4510, "GETPORT over TCP")
    check(rpc.call(5)[0] == 3, "PMAPPROC_DUMP not PROC_UNAVAIL")
    check(rpc.call(3, b"", vers=4)[0] == 2, "version 4 not PROG_MISMATCH")


def case_links():
    rpc = Rpc(CORE_PORT)
    check(rpc.create_link(b"foo")[0] == 3, "device foo")
    lids = [rpc.create_link()[1] for _ in range(4)]
    check(len(set(lids)) == 4 and 0 not in lids, "four links: %r" % lids)
    check(rpc.create_link()[0] == 9, "fifth link")
    check(rpc.words(23, struct.pack(">I", lids[0]))[0] == 0, "destroy_link")
    check(rpc.create_link()[0] == 0, "link after one was freed")
    other = Rpc(CORE_PORT)
    check(other.write(lids[1], b"*IDN?\n") == (4, 0), "write on another connection's link")
    check(rpc.call(0)[0] == 0, "NULL procedure")
    check(rpc.words(22, struct.pack(">7I", lids[1], 0, 1000, 0, 1, 0, 0))[0] == 8, "docmd")
    check(rpc.call(99)[0] == 3, "unknown procedure not PROC_UNAVAIL")
    rpc.close()
    # Closing the connection frees every link it made, once the instrument has seen the close.
    rpc2 = Rpc(CORE_PORT)
    made = 0
    deadline = time.monotonic() + 5
    while made < 4 and time.monotonic() < deadline:
        if rpc2.create_link()[0] == 0:
            made += 1
        else:
            time.sleep(0.02)
    check(made == 4, "links freed on close: %d" % made)
    check(rpc2.create_link()[0] == 9, "a fifth link after the freed four")


def case_reconnect_without_destroy():
    # Three links are held; a client connects, links, asks and closes without destroy_link, and
    # connects again at once: the closed connection's link is there for it every time.
    held = [linked() for _ in range(3)]
    refused = 0
    for _ in range(1200):
        rpc = Rpc(CORE_PORT)
        error, lid, _, _ = rpc.create_link()
        if error:
            refused += 1
        else:
            check(rpc.query(lid, b"*IDN?").count(b",") == 3, "identity")
        rpc.close()
    check(refused == 0, "create_link refused %d of 1200" % refused)
    rpc, lid = held[0]
    check(rpc.query(lid, b"*IDN?").count(b",") == 3, "a held link after the rounds")


CREATE_LINK = struct.pack(">iII", 1, 0, 0) + opaque(b"inst0")


def job_round(previous, before, links):
    """A job client's next connection: its create_link goes out while every link is used, its
    previous connection among them, and that connection is closed without destroy_link only
    once the instrument waits for a client's end (one of its threads made since before polls
    the links' connections), so the end comes after the create_link. The create_link's
    (error, lid), and the connection."""
    rpc = Rpc(CORE_PORT)
    rpc.xid += 1
    rpc.send_raw(record(call_body(rpc.xid, CORE, 1, 10, CREATE_LINK)))

    def answered():
        return select.select([rpc.sock], [], [], 0)[0] != []

    def waiting():
        return any(thread_states.polling(thread_states.blocked_call(PID, tid) or [], links)
                   for tid in instrument_threads() - before)

    check(until(lambda: answered() or waiting(), 20), "create_link neither waits nor answers")
    previous.close()
    xid, accept, result = rpc.reply()
    check(xid == rpc.xid and accept == 0, "create_link's reply")
    error, lid = struct.unpack(">2I", result[:8])
    return error, lid, rpc


def case_job_links_beside_held():
    # Job clients beside held links, each closing its connection without destroy_link just
    # after its next create_link: none is refused below four links.
    for held_count, job_count in ((2, 2), (1, 3)):
        held = [linked() for _ in range(held_count)]
        jobs = [linked()[0] for _ in range(job_count)]
        for round_ in range(100):
            for j in range(job_count):
                error, lid, jobs[j] = job_round(jobs[j], instrument_threads(), 4)
                check(error == 0, "%d held, %d jobs, round %d: create_link error %d" %
                      (held_count, job_count, round_, error))
                if round_ % 10 == 0:
                    check(jobs[j].query(lid, b"*IDN?").count(b",") == 3, "a job's identity")
        for rpc in jobs:
            rpc.close()
        for rpc, lid in held:
            check(rpc.query(lid, b"*IDN?").count(b",") == 3, "a held link after the rounds")
            rpc.close()


def open_fds():
    return len(os.listdir("/proc/%d/fd" % PID))


def until(condition, seconds=10):
    deadline = time.monotonic() + seconds
    while not condition() and time.monotonic() < deadline:
        time.sleep(0.01)
    return condition()


def case_links_of_vanished_clients():
    # A client that made every link and reset its connection, and four that each made one and
    # went at once: the next client has the four links, and a fifth client is refused.
    check(PID is not None, "the instrument's pid is needed")
    before = open_fds()
    lingerless = struct.pack("ii", 1, 0)  # SO_LINGER on, 0 s: the close resets
    for round_ in range(10):
        gone = Rpc(CORE_PORT)
        check([gone.create_link()[0] for _ in range(4)] == [0] * 4, "a client's four links")
        gone.sock.setsockopt(socket.SOL_SOCKET, socket.SO_LINGER, lingerless)
        gone.close()
        singles = [linked()[0] for _ in range(4)]
        for rpc in singles:
            rpc.close()
        after = [linked() for _ in range(4)]
        fifth = Rpc(CORE_PORT)
        check(fifth.create_link()[0] == 9, "round %d: a fifth link" % round_)
        for rpc, lid in after:
            check(rpc.query(lid, b"*IDN?").count(b",") == 3, "a link after the gone clients")
            rpc.close()
        fifth.close()
    check(until(lambda: open_fds() <= before), "descriptors: %d before, %d after" %
          (before, open_fds()))


def case_create_link_floods():
    # Beside links held by others, a client pipelining create_link calls and many clients
    # asking for a link at once: the held links answer meanwhile, each call beyond four is
    # refused, and no descriptor stays behind.
    check(PID is not None, "the instrument's pid is needed")
    before = open_fds()
    held = [linked() for _ in range(2)]
    flood = Rpc(CORE_PORT)
    calls = b"".join(record(call_body(400 + i, CORE, 1, 10, CREATE_LINK)) for i in range(8))
    flood.send_raw(calls)
    for rpc, lid in held:
        check(rpc.query(lid, b"*IDN?").count(b",") == 3, "a held link during the flood")
    flood.sock.settimeout(30)
    errors = []
    for i in range(8):
        xid, accept, result = flood.reply()
        check(xid == 400 + i and accept == 0, "flood reply %d" % i)
        errors.append(struct.unpack(">I", result[:4])[0])
    check(errors == [0, 0] + [9] * 6, "the flood's create_link errors: %r" % errors)
    crowd = [Rpc(CORE_PORT) for _ in range(24)]
    for i, rpc in enumerate(crowd):
        rpc.send_raw(record(call_body(500 + i, CORE, 1, 10, CREATE_LINK)))
    for rpc, lid in held:
        check(rpc.query(lid, b"*IDN?").count(b",") == 3, "a held link beside the crowd")
    for i, rpc in enumerate(crowd):
        rpc.sock.settimeout(30)
        xid, accept, result = rpc.reply()
        check(accept == 0 and struct.unpack(">I", result[:4])[0] == 9,
              "the crowd's create_link %d" % i)
        rpc.close()
    flood.close()
    for rpc, lid in held:
        rpc.close()
    check(until(lambda: open_fds() <= before), "descriptors: %d before, %d after" %
          (before, open_fds()))
    check(len([linked() for _ in range(4)]) == 4, "four links after the floods")


def case_link_while_a_lock_waiter_goes():
    # A holds the lock and every link but B's, whose write waits for the lock when B's client
    # goes. B's link stays until that wait ends, which only A's unlock ends: A's create_link is
    # refused at once, and A goes on.
    a, la = linked()
    before = instrument_threads()
    b, lb = linked()
    b_threads = instrument_threads() - before
    check(a.lock(la) == 0, "A locks")
    check([a.create_link()[0] for _ in range(2)] == [0, 0], "A's further links")
    write = struct.pack(">4I", lb, 2000, 60000, END | WAITLOCK) + opaque(b"*IDN?\n")
    b.send_raw(record(call_body(300, CORE, 1, 11, write)))
    check(seen_sleeping(b_threads), "B's wait for the lock never seen under way")
    b.close()
    check(a.create_link()[0] == 9, "a fifth link")
    check(a.query(la, b"*IDN?").count(b",") == 3, "A's identity")
    check(a.unlock(la) == 0, "A unlocks")


def case_read_sizes():
    rpc, lid = linked()
    identity = rpc.query(lid, b"*IDN?")
    check(identity.count(b",") == 3 and identity.endswith(b"\n"), "identity %r" % identity)
    rpc.write(lid, b"*IDN?\n")
    check(rpc.read(lid, size=2) == (0, REQCNT, identity[:2]), "size 2")
    check(rpc.read(lid) == (0, REASON_END, identity[2:]), "the rest")
    # Zero bytes asked for: answered at once with REQCNT, with or without an answer waiting,
    # and the answer stays for the next read.
    check(rpc.read(lid, size=0) == (0, REQCNT, b""), "size 0 without an answer")
    rpc.write(lid, b"*IDN?\n")
    check(rpc.read(lid, size=0) == (0, REQCNT, b""), "size 0 with an answer waiting")
    check(rpc.read(lid) == (0, REASON_END, identity), "the answer after a read of size 0")
    rpc.write(lid, b"*IDN?\n")
    error, reason, data = rpc.read(lid, flags=TERMCHRSET, term=ord(","))
    check((error, reason, data) == (0, CHR, identity[:identity.index(b",") + 1]),
          "term char: %r" % ((error, reason, data),))
    # A message in pieces: without END nothing runs until the terminator.
    rpc.write(lid, b"*ID", flags=0)
    rpc.write(lid, b"N?", flags=END)
    check(rpc.read(lid)[2] == identity, "message over two writes")


def case_io_timeout():
    rpc, lid = linked()
    start = time.monotonic()
    error, reason, data = rpc.read(lid, io=1000)
    elapsed = time.monotonic() - start
    check(error == 15 and data == b"", "no answer: error %d" % error)
    check(0.9 <= elapsed <= 1.6, "error 15 after %.3f s" % elapsed)
    # Two links of one connection with reads waiting at once, after a read that was answered:
    # each read runs out in its own time, the shorter first.
    e, other, _, _ = rpc.create_link()
    check(e == 0, "second link: error %d" % e)
    rpc.query(lid, b"*IDN?")
    start = time.monotonic()
    rpc.send_raw(record(call_body(501, CORE, 1, 12, struct.pack(">6I", lid, 100, 2500, 0, 0, 0))) +
                 record(call_body(502, CORE, 1, 12, struct.pack(">6I", other, 100, 1000, 0, 0, 0))))
    for xid, low, high in ((502, 0.9, 1.6), (501, 2.4, 3.1)):
        got, accept, result = rpc.reply()
        elapsed = time.monotonic() - start
        error = struct.unpack(">I", result[:4])[0]
        check(got == xid and error == 15, "reply %d error %d, %d expected" % (got, error, xid))
        check(low <= elapsed <= high, "read %d: error 15 after %.3f s" % (xid, elapsed))


def case_overtaken():
    rpc, lid = linked()
    rpc.query(lid, b"*CLS;*IDN?")
    rpc.write(lid, b"*IDN?\n")
    deadline = time.monotonic() + 5
    while not rpc.readstb(lid)[1] & 0x10:
        check(time.monotonic() < deadline, "answer never buffered")
        time.sleep(0.01)
    rpc.write(lid, b"SYST:ERR?\n")
    check(rpc.read(lid)[2].startswith(b"-410,"), "no -410")


def case_two_clients():
    a, la = linked()
    b, lb = linked()
    a.write(la, b"*IDN?\n")
    b.write(lb, b"SYST:ERR:COUN?\n")
    check(b.read(lb)[2].strip().lstrip(b"+").isdigit(), "B got another answer")
    check(a.read(la)[2].count(b",") == 3, "A got another answer")
    # Unterminated input of one link is not joined to another's.
    a.write(la, b"*ID", flags=0)
    b.write(lb, b"*IDN?\n")
    check(b.read(lb)[2].count(b",") == 3, "B's message mixed with A's input")


def device_clear(rpc, lid):
    return rpc.generic(15, lid)[0]


def errors(rpc, lid):
    """Empties the error queue; returns its entries."""
    found = []
    for _ in range(20):
        entry = rpc.query(lid, b"SYST:ERR?").strip()
        if entry.lstrip(b"+").startswith(b"0,"):
            break
        found.append(entry)
    return found


def clear_beside_other_sessions(clear_over_hislip, links_of_one_connection=False):
    # A waits in FETC? for an acquisition delayed far beyond the case, B's *IDN? is queued
    # behind it, C queues a setting and clears: the clear is C's own. It aborts the acquisition,
    # so A's query ends with its error (-410 while it waits, -230 when it comes to look only
    # after the abort); B's *IDN? is answered; C's setting never runs, and what C sends next
    # runs. A device_write returns once its message is queued, so the order of the messages
    # holds. C may be a second link on B's connection: a link is a session of its own.
    a, la = linked()
    b, lb = linked()
    if clear_over_hislip:
        # The HiSLIP port: the run's fourth argument (read here: the soak imports this file).
        c = hislip_client.Client(HOST, int(sys.argv[4]))
    elif links_of_one_connection:
        c = b
        error, lc, _, _ = b.create_link()
        check(error == 0 and lc not in (0, lb), "C's link on B's connection: %d %d" % (error, lc))
    else:
        c, lc = linked()
    a.query(la, b"*CLS;*ESE 0;:ABOR:ACQ;:TRIG:ACQ:SOUR IMM;:TRIG:ACQ:DEL 60;:INIT:ACQ;"
            b":TRIG:ACQ:DEL?")
    errors(a, la)
    try:
        check(a.write(la, b"FETC:CURR?\n")[0] == 0, "A's FETC?")
        check(b.write(lb, b"*IDN?\n")[0] == 0, "B's *IDN?")
        if clear_over_hislip:
            c.write("*ESE 255\n")
            c.device_clear()
        else:
            check(c.write(lc, b"*ESE 255\n")[0] == 0, "C's setting")
            check(device_clear(c, lc) == 0, "C's device_clear")
        error, reason, data = b.read(lb, io=30000)
        check(error == 0 and data.count(b",") == 3, "B's *IDN? after C's clear: %d %r" %
              (error, data))
        ese = c.query("*ESE?") if clear_over_hislip else c.query(lc, b"*ESE?").decode()
        check(ese.strip().lstrip("+") == "0", "C's queued *ESE 255 ran: %r" % ese)
        check(a.read(la, io=500)[0] == 15, "A's FETC? answered")
        found = errors(a, la)
        check(len(found) == 1 and found[0].split(b",")[0] in (b"-410", b"-230") and
              b"FETC:CURR?" in found[0], "errors %r" % found)
    finally:
        a.query(la, b"ABOR:ACQ;:TRIG:ACQ:DEL 0;*OPC?")
        if clear_over_hislip:
            c.close()


def case_clear_of_a_link_is_its_own():
    clear_beside_other_sessions(False)


def case_hislip_clear_is_its_own():
    clear_beside_other_sessions(True)


def case_clear_of_a_link_beside_another_on_its_connection():
    clear_beside_other_sessions(False, links_of_one_connection=True)


def case_clears_together_beside_a_stalled_board():
    # A waits in FETC? for a delayed acquisition; behind it two or three other sessions (VXI-11
    # links of their own connections, a HiSLIP client) each queue a setting, then all clear at
    # once while the board's link stalls, so that each clear's abort waits in the instrument for
    # a second or two. Every clear takes its own session's setting at once, whatever the other
    # clears are doing: none of the settings runs. Each clear is acknowledged once it has taken
    # effect, so what each session sends right after its acknowledgement is answered.
    import soak_clients
    board = soak_clients.Board(sys.argv[5])
    a, la = linked()
    x, lx = linked()
    y, ly = linked()
    h = hislip_client.Client(HOST, int(sys.argv[4]))
    a.query(la, b"*CLS;*SRE 0;:ABOR:ACQ;:TRIG:ACQ:SOUR IMM;:TRIG:ACQ:DEL 60;*OPC?")
    try:
        for round_ in range(6):
            three = round_ % 2 == 1
            check(a.write(la, b"ABOR:ACQ;:INIT:ACQ;:FETC:CURR?\n")[0] == 0, "A's FETC?")
            check(x.write(lx, b"*SRE 2\n")[0] == 0, "X's setting")
            if three:
                check(y.write(ly, b"*SRE 4\n")[0] == 0, "Y's setting")
            h.write("*SRE 8\n")
            # The link stalls from its next exchange, a second for each of two: wait until it
            # has begun, so that no clear's abort is through before the last clear came.
            board.words("fail 2 silent")
            check(until(lambda: int(board.words("fail")[0]) < 2), "the link did not stall")
            x.xid += 1
            x.send_raw(record(call_body(x.xid, CORE, 1, 15, struct.pack(">4I", lx, 0, 0, 30000))))
            if three:
                y.xid += 1
                y.send_raw(record(call_body(y.xid, CORE, 1, 15,
                                            struct.pack(">4I", ly, 0, 0, 30000))))
            h.asyn.send(hislip_client.ASYNC_DEVICE_CLEAR)
            for rpc in (x, y) if three else (x,):
                xid, accept, result = rpc.reply()
                check(xid == rpc.xid and accept == 0 and struct.unpack(">I", result[:4])[0] == 0,
                      "round %d: device_clear %d %r" % (round_, accept, result))
            reply = h.asyn.receive(30)
            check(reply.type == hislip_client.ASYNC_DEVICE_CLEAR_ACKNOWLEDGE,
                  "round %d: AsyncDeviceClear answered %r" % (round_, reply))
            h.sync.send(hislip_client.DEVICE_CLEAR_COMPLETE, 0)
            while h.sync.receive(30).type != hislip_client.DEVICE_CLEAR_ACKNOWLEDGE:
                pass
            h.message_id, h.rmt_delivered = 0xFFFFFF00, 0
            # Right after the acknowledgements: each session's next message is answered.
            for rpc, lid in ((x, lx), (y, ly)) if three else ((x, lx),):
                check(rpc.write(lid, b"*SRE?\n")[0] == 0, "round %d: *SRE?" % round_)
                error, reason, data = rpc.read(lid, io=30000)
                sre = data.strip().lstrip(b"+")
                check(error == 0 and sre == b"0",
                      "round %d: a cleared setting ran: *SRE? %d %r" % (round_, error, sre))
            sre = h.query("*SRE?", timeout=30).strip().lstrip("+")
            check(sre == "0", "round %d: a cleared setting ran: *SRE? %r" % (round_, sre))
            check(a.read(la, io=500)[0] == 15, "round %d: A's FETC? answered" % round_)
            # Besides the stall's own link errors (-310), A's query's.
            found = [e for e in errors(a, la) if not e.startswith(b"-310,")]
            check(len(found) == 1 and found[0].split(b",")[0] in (b"-410", b"-230"),
                  "round %d: errors %r" % (round_, found))
    finally:
        board.words("fail 0")
        a.query(la, b"ABOR:ACQ;:TRIG:ACQ:DEL 0;*SRE 0;*OPC?")
        h.close()


def board_log(board):
    """The simulated board's register writes since the last look: (address, words) each."""
    board.sock.sendall(b"log\n")
    writes = []
    while True:
        while b"\n" not in board.pending:
            chunk = board.sock.recv(65536)
            if not chunk:
                raise Failure("board gone")
            board.pending += chunk
        line, _, board.pending = board.pending.partition(b"\n")
        fields = line.split()
        if fields == [b"END"]:
            break
        # time, message, address, count, words
        writes.append((int(fields[2], 16), [int(w, 16) for w in fields[4:]]))
    check(board.command("log clear") == "OK", "log clear")
    return writes


def measurements_beside_clears(clear_over_hislip, rounds=40):
    # A measures in a loop (INIT:ACQ;*OPC?;:MEAS:CURR?, each answer read); B opens a session,
    # clears it at a random moment and asks *IDN?, as a script does after a timeout. Every *IDN?
    # of B is answered, every message of A too (*OPC? always; its MEAS answers or queues its
    # error when a clear aborted its run); the instrument is never silent; the board never gets
    # an abort and an initiate in one write of the command register.
    import random
    import soak_clients
    board = soak_clients.Board(sys.argv[5])
    board_log(board)
    a, la = linked()
    a.query(la, b"*CLS;:ABOR:ACQ;:TRIG:ACQ:SOUR IMM;:TRIG:ACQ:DEL 0;:SENS:APER 0.02;"
            b":TRIG:ACQ:COUN 1;*OPC?")
    stop = threading.Event()
    failures = []
    measured = [0]

    def measurer():
        try:
            while not stop.is_set():
                if a.write(la, b"INIT:ACQ;*OPC?;:MEAS:CURR?\n")[0] != 0:
                    failures.append("A's write")
                    return
                error, reason, data = a.read(la, io=20000)
                if error != 0 or not data.startswith(b"1"):
                    failures.append("A's round %d: %d %r" % (measured[0], error, data))
                    return
                measured[0] += 1
        except (OSError, Failure) as e:
            failures.append("A's round %d: %s" % (measured[0], e))

    a.sock.settimeout(30)

    thread = threading.Thread(target=measurer)
    thread.start()
    r = random.Random(rounds)
    try:
        for round_ in range(rounds):
            if failures:
                break
            time.sleep(r.uniform(0, 0.1))
            if clear_over_hislip:
                with hislip_client.Client(HOST, int(sys.argv[4]), timeout=20) as b:
                    b.device_clear(timeout=20)
                    answer = b.query("*IDN?", timeout=20)
            else:
                b, lb = linked()
                b.sock.settimeout(30)
                check(device_clear(b, lb) == 0, "B's device_clear")
                check(b.write(lb, b"*IDN?\n")[0] == 0, "B's *IDN?")
                error, reason, data = b.read(lb, io=20000)
                answer = data.decode() if error == 0 else "error %d" % error
                b.close()
            if answer.count(",") != 3:
                failures.append("B's round %d: *IDN? answered %r" % (round_, answer))
    except (OSError, TimeoutError) as e:
        failures.append("B: %s" % e)
    finally:
        stop.set()
        thread.join(30)
    check(not failures, "; ".join(failures) + " (A measured %d times)" % measured[0])
    check(measured[0] > 0, "A never measured")
    for error in errors(a, la):
        check(error.split(b",")[0] in (b"-410", b"-230", b"-350"), "A's error %r" % error)
    both = [words for address, words in board_log(board)
            if address == 0x50000004 and any(w & 0x300 == 0x300 for w in words)]
    check(not both, "abort and initiate written at once: %r" % both)
    a.query(la, b"ABOR:ACQ;*CLS;*OPC?")


def case_measurements_beside_link_clears():
    measurements_beside_clears(False)


def case_measurements_beside_hislip_clears():
    measurements_beside_clears(True)


def case_clears_beside_new_sessions():
    # Two clients that time out and clear, as VISA programs do, every 0.1-0.2 s: each sends a
    # measurement that waits for a delayed acquisition, then clears it. A new link's *IDN? beside
    # them is answered every time, and after the last clear.
    setup, ls = linked()
    setup.query(ls, b"*CLS;:ABOR:ACQ;:TRIG:ACQ:SOUR IMM;:TRIG:ACQ:DEL 0.3;*OPC?")
    errors(setup, ls)
    stop = threading.Event()
    failures = []

    def clearer(seed):
        rpc, lid = linked()
        pause = 0.1 + 0.01 * seed
        while not stop.is_set():
            if rpc.write(lid, b"ABOR:ACQ;:INIT:ACQ;:FETC:VOLT?\n")[0] != 0:
                failures.append("clearer's write")
                return
            time.sleep(pause)
            if device_clear(rpc, lid) != 0:
                failures.append("device_clear")
                return
            pause = 0.3 - pause
        rpc.close()
    threads = [threading.Thread(target=clearer, args=(seed,)) for seed in (0, 5)]
    for thread in threads:
        thread.start()
    try:
        deadline = time.monotonic() + 4
        rounds = 0
        while time.monotonic() < deadline and not failures:
            rpc, lid = linked()
            rpc.write(lid, b"*IDN?\n")
            error, reason, data = rpc.read(lid, io=4000)
            if error != 0 or data.count(b",") != 3:
                failures.append("round %d: *IDN? read %d %r" % (rounds, error, data))
            rpc.close()
            rounds += 1
    finally:
        stop.set()
        for thread in threads:
            thread.join(10)
    check(not failures, "; ".join(failures))
    last, ll = linked()
    check(last.query(ll, b"*IDN?").count(b",") == 3, "*IDN? after the last clear")
    last.query(ll, b"ABOR:ACQ;:TRIG:ACQ:DEL 0;*CLS;*OPC?")


def case_waiting_reads():
    # Each round sends write, read and readstb in one go, so the read mostly waits for its
    # answer (readstb's reply may pass it) and its reply leaves from another thread than the
    # replies around it: on two connections at once, every reply must arrive whole, once, and
    # with its own link's answer.
    first, lid = linked()
    identity = first.query(lid, b"*IDN?")
    first.close()
    failures = []

    def rounds(rpc, lid, query, expect):
        for _ in range(150):
            base = rpc.xid
            rpc.xid += 3
            rpc.send_raw(
                record(call_body(base + 1, CORE, 1, 11, struct.pack(">4I", lid, 1000, 0, END) +
                                 opaque(query))) +
                record(call_body(base + 2, CORE, 1, 12,
                                 struct.pack(">6I", lid, 1000, 2000, 0, 0, 0))) +
                record(call_body(base + 3, CORE, 1, 13, struct.pack(">4I", lid, 0, 0, 1000))))
            replies = {}
            for _ in range(3):
                xid, accept, result = rpc.reply()
                replies[xid] = result
            if sorted(replies) != [base + 1, base + 2, base + 3]:
                failures.append("xids %r" % sorted(replies))
                return
            error, reason, n = struct.unpack(">3I", replies[base + 2][:12])
            data = replies[base + 2][12:12 + n]
            if error != 0 or not reason & REASON_END or not expect(data):
                failures.append("read %d %d %r after %r" % (error, reason, data, query))
                return
    a, la = linked()
    b, lb = linked()
    threads = [threading.Thread(target=rounds, args=(a, la, b"*IDN?\n",
                                                     lambda d: d == identity)),
               threading.Thread(target=rounds, args=(b, lb, b"*ESE?\n",
                                                     lambda d: d.strip(b"+\n").isdigit()))]
    for thread in threads:
        thread.start()
    for thread in threads:
        thread.join(60)
    check(not failures, "; ".join(failures))
    for _ in range(20):
        error = a.query(la, b"SYST:ERR?")
        check(not error.startswith(b"-410,"), "an answer was overtaken")
        if error.lstrip(b"+").startswith(b"0,"):
            break


def case_lock():
    a, la = linked()
    others = instrument_threads()
    b, lb = linked()
    b_threads = instrument_threads() - others
    check(a.lock(la) == 0, "A locks")
    check(a.lock(la) == 11, "A locks again")
    check(b.write(lb, b"*IDN?\n") == (11, 0), "B writes without waiting")
    start = time.monotonic()
    check(b.write(lb, b"*IDN?\n", flags=END | WAITLOCK, lock_timeout=500) == (11, 0),
          "B waits")
    elapsed = time.monotonic() - start
    check(0.45 <= elapsed <= 1.5, "lock wait of %.3f s" % elapsed)
    check(b.unlock(lb) == 12, "B unlocks without the lock")
    done = {}

    def waiter():
        done["error"] = b.lock(lb, WAITLOCK, 5000)
        done["at"] = time.monotonic()
    thread = threading.Thread(target=waiter)
    thread.start()
    check(seen_sleeping(b_threads), "B's lock wait never seen under way")
    released = time.monotonic()
    check(a.unlock(la) == 0, "A unlocks")
    thread.join(6)
    check(done.get("error") == 0 and done["at"] - released < 0.5, "B got the lock: %r" % done)
    check(b.unlock(lb) == 0, "B unlocks")


def case_relock():
    # A holds the lock and C's write waits for it. A lets the lock go and takes it again at
    # once, or B, waiting, takes it when A lets it go; then the lock goes for good: C's write
    # runs then, every round.
    a, la = linked()
    b, lb = linked()
    before = instrument_threads()
    c, lc = linked()
    c_threads = instrument_threads() - before
    for waiter in (False, True):
        for round_ in range(30):
            what = "%s, round %d" % ("waiter" if waiter else "relock", round_)
            check(a.lock(la) == 0, "%s: A locks" % what)
            if waiter:
                b.xid += 1
                b.send_raw(record(call_body(b.xid, CORE, 1, 18,
                                            struct.pack(">3I", lb, WAITLOCK, 60000))))
            c.xid += 1
            write = struct.pack(">4I", lc, 2000, 60000, END | WAITLOCK) + opaque(b"*IDN?\n")
            c.send_raw(record(call_body(c.xid, CORE, 1, 11, write)))
            check(seen_sleeping(c_threads), "%s: C's wait for the lock never seen" % what)
            if waiter:
                check(a.unlock(la) == 0, "%s: A unlocks" % what)
                _, accept, result = b.reply()
                check(accept == 0 and struct.unpack(">I", result[:4])[0] == 0,
                      "%s: B takes the lock" % what)
                check(b.unlock(lb) == 0, "%s: B unlocks" % what)
            else:
                a.xid += 2
                a.send_raw(record(call_body(a.xid - 1, CORE, 1, 19, struct.pack(">I", la)))
                           + record(call_body(a.xid, CORE, 1, 18, struct.pack(">3I", la, 0, 0))))
                results = [struct.unpack(">I", a.reply()[2][:4])[0] for _ in range(2)]
                check(results == [0, 0], "%s: unlock and lock %r" % (what, results))
                check(a.unlock(la) == 0, "%s: A unlocks again" % what)
            _, accept, result = c.reply()
            check(accept == 0 and struct.unpack(">2I", result[:8]) == (0, 6),
                  "%s: C's write %r" % (what, result))
            error, reason, data = c.read(lc)
            check(error == 0 and data.count(b",") == 3, "%s: C's answer %r" % (what, data))


# A client's infinite timeout: every timeout past the longest wait the instrument makes is
# taken as that wait, never refused.
FOREVER = 2 ** 32 - 1


def case_long_io_timeouts():
    rpc, lid = linked()
    check(rpc.write(lid, b"*CLS;*IDN?\n", io=FOREVER) == (0, 11), "write")
    error, reason, data = rpc.read(lid, io=FOREVER)
    check(error == 0 and reason == REASON_END and data.count(b",") == 3,
          "read: %d %d %r" % (error, reason, data))
    check(rpc.generic(13, lid, io=FOREVER)[0] == 0, "readstb")
    # The clear first: it would drop the trigger's *TRG before it ran.
    for proc in (15, 14, 16, 17):
        check(rpc.generic(proc, lid, io=FOREVER)[0] == 0, "procedure %d" % proc)
    # The trigger's *TRG ran: without an initiated trigger it is ignored, with its error.
    for expected in (b"-213,", b"+0,"):
        rpc.write(lid, b"SYST:ERR?\n", io=FOREVER)
        queued = rpc.read(lid, io=FOREVER)[2]
        check(queued.startswith(expected), "error queue: %r" % queued)


def case_long_lock_timeouts():
    before = instrument_threads()
    a, la = linked()
    a_threads = instrument_threads() - before
    b = Rpc(CORE_PORT)
    error, lb, _, _ = b.create_link(lock=1, lock_timeout=FOREVER)
    check(error == 0, "create_link taking the lock: %d" % error)
    b_threads = instrument_threads() - before - a_threads
    check(b.write(lb, b"*CLS\n", lock_timeout=FOREVER) == (0, 5), "write under the lock")
    check(b.generic(13, lb, lock_timeout=FOREVER)[0] == 0, "readstb under the lock")
    # Each waits for the other's lock as long as it is held.
    done = {}

    def write_waiting():
        done["write"] = a.write(la, b"*IDN?\n", flags=END | WAITLOCK, lock_timeout=FOREVER)
    thread = threading.Thread(target=write_waiting)
    thread.start()
    check(seen_sleeping(a_threads), "A's wait for the lock never seen under way")
    check(b.unlock(lb) == 0, "B unlocks")
    thread.join(6)
    check(done.get("write") == (0, 6), "A's write: %r" % done)
    check(a.read(la)[2].count(b",") == 3, "A's answer")
    check(a.lock(la, WAITLOCK, FOREVER) == 0, "A locks")

    def lock_waiting():
        done["lock"] = b.lock(lb, WAITLOCK, FOREVER)
    thread = threading.Thread(target=lock_waiting)
    thread.start()
    check(seen_sleeping(b_threads), "B's wait for the lock never seen under way")
    check(a.unlock(la) == 0, "A unlocks")
    thread.join(6)
    check(done.get("lock") == 0, "B's lock: %r" % done)
    check(b.unlock(lb) == 0, "B unlocks")
    check(a.query(la, b"SYST:ERR?").startswith(b"+0,"), "an error was queued")


def case_overflow():
    rpc, lid = linked()
    rpc.query(lid, b"*CLS;*IDN?")
    # A refused write's reply is error and size, like any other.
    check(rpc.write(lid, b"x" * 4097) == (5, 0), "4097-byte write")
    check(rpc.write(lid, b"A" * 3000, flags=0) == (0, 3000), "held input")
    check(rpc.write(lid, b"B" * 2000, flags=0) == (5, 0), "input overrun")
    # The refused write ended its message, as a client stops there: the next write is new.
    check(rpc.query(lid, b"SYST:ERR?").startswith(b"-363,"), "no -363")
    # A block header promising more than a link holds: its message is refused at once, and
    # the rest of it goes to the END, with bytes or without; never into the next message.
    lie = b"*ESE #9100000000"
    check(rpc.write(lid, lie, flags=0)[0] == 0, "overlong header")
    check(rpc.write(lid, b";*ESE 1\n*ESE 3", flags=END)[0] == 0, "its END")
    identity = rpc.query(lid, b"*IDN?")
    check(identity.count(b",") == 3, "after an overlong header: %r" % identity)
    check(rpc.write(lid, lie, flags=0)[0] == 0, "overlong header")
    check(rpc.write(lid, b"", flags=END)[0] == 0, "an END without bytes")
    for _ in range(3):
        check(rpc.query(lid, b"*IDN?").count(b",") == 3, "identity after an empty END")
    check(rpc.write(lid, lie, flags=END)[0] == 0, "overlong header in one message")
    # A block beyond the limit, sent whole: its bytes are data, newlines included.
    data = (b"b" * 1000 + b"\n*ESE 4\n").ljust(5000, b"b")
    check(rpc.write(lid, b"*ESE #45000" + data[:4000], flags=0)[0] == 0, "block, first part")
    check(rpc.write(lid, data[4000:] + b"\n", flags=END)[0] == 0, "block, the rest")
    for what in ("header ended by bytes", "empty END", "one message", "block beyond the limit"):
        check(rpc.query(lid, b"SYST:ERR?").startswith(b"-363,"), "no -363 for the " + what)
    check(rpc.query(lid, b"SYST:ERR?").startswith(b"+0,"), "more errors")
    # A write over the receive size ends the message it came in as well: its head never runs.
    check(rpc.write(lid, b"*ESE 8;", flags=0) == (0, 7), "a message's head")
    check(rpc.write(lid, b"y" * 4097, flags=0) == (5, 0), "4097 bytes within a message")
    check(rpc.query(lid, b"*ESE?").strip(b"+\n") == b"0", "the refused message ran")
    check(rpc.query(lid, b"SYST:ERR?").startswith(b"+0,"), "an error for a parameter refusal")


def case_abort():
    a, la = linked()
    others = instrument_threads()
    b, lb = linked()
    b_threads = instrument_threads() - others
    check(a.lock(la) == 0, "A locks")
    result = {}

    def waiter():
        result["error"] = b.lock(lb, WAITLOCK, 10000)
    thread = threading.Thread(target=waiter)
    thread.start()
    check(seen_sleeping(b_threads), "B's lock wait never seen under way")
    abort = Rpc(ABORT_PORT, ABORT, 1)
    start = time.monotonic()
    check(abort.words(1, struct.pack(">I", lb)) == (0,), "device_abort")
    thread.join(5)
    check(result.get("error") == 23 and time.monotonic() - start < 1, "wait: %r" % result)
    check(abort.words(1, struct.pack(">I", 987654)) == (4,), "abort of no link")
    # The mark ended with the wait: the next wait runs its course.
    check(b.lock(lb, WAITLOCK, 100) == 11, "stale abort mark")


class IntrListener:
    """The client's end of one interrupt channel: a listening socket the instrument connects
    to after create_intr_chan, and the device_intr_srq calls read from it."""

    def __init__(self):
        self.listener = socket.socket()
        self.listener.bind((HOST, 0))
        self.listener.listen(1)
        self.listener.settimeout(5)
        self.port = self.listener.getsockname()[1]
        self.channel = None
        self.data = b""

    def create_on(self, rpc):
        ip = struct.unpack(">I", socket.inet_aton(HOST))[0]
        return rpc.words(25, struct.pack(">5I", ip, self.port, INTR, 1, 0))[0]

    def accept(self):
        self.channel, _ = self.listener.accept()

    def call(self, timeout=5):
        """The next device_intr_srq call: (xid, handle); None when none came in time."""
        deadline = time.monotonic() + timeout
        while len(self.data) < 4 or \
                len(self.data) < 4 + (struct.unpack(">I", self.data[:4])[0] & 0x7FFFFFFF):
            left = deadline - time.monotonic()
            if left <= 0:
                return None
            self.channel.settimeout(left)
            try:
                chunk = self.channel.recv(4096)
            except socket.timeout:
                return None
            check(chunk, "interrupt channel closed")
            self.data += chunk
        size = struct.unpack(">I", self.data[:4])[0] & 0x7FFFFFFF
        body, self.data = self.data[4:4 + size], self.data[4 + size:]
        words = struct.unpack(">10I", body[:40])
        check(words[1:6] == (0, 2, INTR, 1, 30), "not device_intr_srq: %r" % (words,))
        n = struct.unpack(">I", body[40:44])[0]
        return words[0], body[44:44 + n]


def case_srq():
    rpc, lid = linked()
    listener = socket.socket()
    listener.bind((HOST, 0))
    listener.listen(1)
    listener.settimeout(5)
    port = listener.getsockname()[1]
    ip = struct.unpack(">I", socket.inet_aton(HOST))[0]
    check(rpc.words(25, struct.pack(">5I", ip, port, INTR, 1, 1)) == (8,), "UDP family")
    check(rpc.words(25, struct.pack(">5I", ip, port, INTR, 1, 0)) == (0,), "create_intr_chan")
    check(rpc.words(25, struct.pack(">5I", ip, port, INTR, 1, 0)) == (29,), "second channel")
    check(rpc.words(20, struct.pack(">II", lid, 1) + opaque(b"hdl1")) == (0,), "enable_srq")
    other, lo = linked()  # without SRQ enabled: gets no call
    channel, _ = listener.accept()
    channel.settimeout(2)
    rpc.query(lid, b"*CLS;*SRE 16;*IDN?")  # an answer becomes available: a request
    rpc.readstb(lid)

    def intr_call():
        data = b""
        while len(data) < 4 or len(data) < 4 + (struct.unpack(">I", data[:4])[0] & 0x7FFFFFFF):
            chunk = channel.recv(4096)
            check(chunk, "channel closed")
            data += chunk
        words = struct.unpack(">10I", data[4:44])
        check(words[1:6] == (0, 2, INTR, 1, 30), "not device_intr_srq: %r" % (words,))
        n = struct.unpack(">I", data[44:48])[0]
        return words[0], data[48:48 + n], data[4 + (struct.unpack(">I", data[:4])[0] &
                                                     0x7FFFFFFF):]

    # Drain what the first query raised, then a clean request.
    channel.settimeout(0.5)
    try:
        channel.recv(65536)
    except socket.timeout:
        pass
    channel.settimeout(2)
    rpc.readstb(lid)
    rpc.write(lid, b"*IDN?\n")
    xid, handle, rest = intr_call()
    check(handle == b"hdl1" and rest == b"", "handle %r, extra %r" % (handle, rest))
    rpc.read(lid)
    rpc.write(lid, b"*IDN?\n")  # before readstb: nothing is sent
    rpc.read(lid)
    channel.settimeout(0.5)
    try:
        check(not channel.recv(100), "second request before readstb")
    except socket.timeout:
        pass
    channel.settimeout(2)
    check(rpc.readstb(lid)[1] & 0x40, "readstb without the request bit")
    rpc.write(lid, b"*IDN?\n")
    xid2, handle2, _ = intr_call()
    check(xid2 > xid and handle2 == b"hdl1", "xids %d then %d" % (xid, xid2))
    # The channel ends with the connection that made it; another connection's link is
    # served by a channel of its own.
    rpc.close()
    channel.settimeout(2)
    try:
        while channel.recv(65536):
            pass
    except ConnectionResetError:
        pass
    intr = IntrListener()
    check(intr.create_on(other) == 0, "create_intr_chan on the other connection")
    intr.accept()
    check(other.words(20, struct.pack(">II", lo, 1) + opaque(b"hdl2")) == (0,), "enable_srq 2")
    other.readstb(lo)
    other.write(lo, b"*IDN?\n")
    xid3, handle3 = intr.call()
    check(xid3 > xid2 and handle3 == b"hdl2", "after the creator left: %d %r" % (xid3, handle3))
    other.query(lo, b"*SRE 0;*CLS;*IDN?")
    other.readstb(lo)
    check(other.words(26) == (0,), "destroy_intr_chan")
    check(other.words(26) == (6,), "destroy without a channel")


def case_srq_links():
    # Four links, each on a connection of its own with its own interrupt channel and SRQ
    # enabled; 25 rounds in which each link in turn raises a service request (event summary
    # by *OPC), and one more by a raw-socket session: each request reaches every link once.
    links = []
    for n in range(4):
        rpc, lid = linked()
        intr = IntrListener()
        check(intr.create_on(rpc) == 0, "create_intr_chan on connection %d" % n)
        check(intr.create_on(rpc) == 29, "second channel on connection %d" % n)
        intr.accept()
        handle = b"link%d" % n
        check(rpc.words(20, struct.pack(">II", lid, 1) + opaque(handle)) == (0,), "enable_srq")
        links.append((rpc, lid, intr, handle))
    raw = socket.create_connection((HOST, 5025), timeout=5)

    # The calls of one request carry consecutive transaction ids, following the last request's:
    # a call too many would take an id out of turn, so no wait is needed to see it.
    last = [None]

    def expect_one_each(what):
        xids = []
        for rpc, lid, intr, handle in links:
            got = intr.call()
            check(got is not None, "%s: no call for %r" % (what, handle))
            check(got[1] == handle, "%s: handle %r on %r's channel" % (what, got[1], handle))
            xids.append(got[0])
        first = min(xids) if last[0] is None else last[0] + 1
        check(sorted(xids) == list(range(first, first + len(links))),
              "%s: transaction ids %r after %r" % (what, xids, last[0]))
        last[0] = max(xids)

    for round_ in range(25):
        for n, (rpc, lid, intr, handle) in enumerate(links):
            what = "round %d link %d" % (round_, n)
            rpc.query(lid, b"*CLS;*OPC?")
            rpc.write(lid, b"*ESE 1;*SRE 32;*OPC\n")
            expect_one_each(what)
            error, stb = rpc.readstb(lid)
            check(error == 0 and stb & 0x60 == 0x60, "%s: status byte %d" % (what, stb))
        raw.sendall(b"*CLS;*ESE 1;*SRE 32;*OPC;*OPC?\n")
        check(raw.recv(100).strip() in (b"1", b"+1"), "raw session")
        expect_one_each("round %d raw session" % round_)
        links[0][0].readstb(links[0][1])
    raw.sendall(b"*SRE 0;*CLS\n")
    for rpc, lid, intr, handle in links:
        check(intr.call(0.2) is None, "a call too many for %r" % handle)


def case_framing():
    rpc, lid = linked()
    identity = rpc.query(lid, b"*IDN?")
    # One call a byte at a time.
    rpc.xid += 1
    data = record(call_body(rpc.xid, CORE, 1, 11, struct.pack(">4I", lid, 1000, 0, END) +
                            opaque(b"*IDN?\n")))
    for i in range(len(data)):
        rpc.send_raw(data[i:i + 1])
        time.sleep(0.001)
    check(rpc.reply()[1] == 0, "call in pieces")
    check(rpc.read(lid)[2] == identity, "answer after a call in pieces")
    # Two calls in one write.
    body1 = call_body(500, CORE, 1, 11, struct.pack(">4I", lid, 1000, 0, END) + opaque(b"*IDN?\n"))
    body2 = call_body(501, CORE, 1, 12, struct.pack(">6I", lid, 1000, 2000, 0, 0, 0))
    rpc.send_raw(record(body1) + record(body2))
    check(rpc.reply()[0] == 500, "first of two")
    xid, accept, result = rpc.reply()
    check(xid == 501 and result[12:12 + len(identity)] == identity, "second of two")
    # One call in three fragments, with an AUTH_UNIX credential to skip.
    body = call_body(600, CORE, 1, 13, struct.pack(">4I", lid, 0, 0, 1000), cred=b"\1" * 20)
    parts = [body[:10], body[10:31], body[31:]]
    rpc.send_raw(b"".join(struct.pack(">I", len(p) | (0x80000000 if i == 2 else 0)) + p
                          for i, p in enumerate(parts)))
    check(rpc.reply()[:2] == (600, 0), "fragmented call")
    # Cut short: GARBAGE_ARGS, and the connection goes on.
    rpc.send_raw(record(call_body(700, CORE, 1, 10, struct.pack(">iII", 1, 0, 0) +
                                  struct.pack(">I", 200) + b"inst")))
    check(rpc.reply()[:2] == (700, 4), "truncated create_link")
    rpc.send_raw(record(struct.pack(">3I", 701, 0, 2)))
    check(rpc.reply()[:2] == (701, 4), "truncated header")
    rpc.send_raw(record(call_body(702, CORE, 1, 11, struct.pack(">4I", lid, 0, 0, END) +
                                  struct.pack(">I", 0x7FFFFFF0))))
    check(rpc.reply()[:2] == (702, 4), "lying opaque length")
    # Lengths whose padding passes 2^31 or 2^32 in 32 bits: refused as well.
    for xid, length in ((703, 0x7FFFFFFF), (704, 0xFFFFFFFD), (705, 0xFFFFFFFF)):
        rpc.send_raw(record(call_body(xid, CORE, 1, 11, struct.pack(">4I", lid, 0, 0, END) +
                                      struct.pack(">I", length) + b"*IDN?\n\0\0")))
        check(rpc.reply()[:2] == (xid, 4), "opaque length %#x" % length)
    check(rpc.readstb(lid)[0] == 0, "connection after garbage")
    # A record longer than anything the device takes ends the connection.
    rpc.send_raw(struct.pack(">I", 0x80000000 | 0x7FFFFFF0) + b"\0" * 64)
    rpc.sock.settimeout(3)
    try:
        check(rpc.sock.recv(100) == b"", "lying record length answered")
    except ConnectionResetError:
        pass
    # ... while other connections go on.
    other, lo = linked()
    check(other.query(lo, b"*IDN?") == identity, "another connection after a closed one")


def main():
    try:
        globals()["case_" + sys.argv[2]]()
    except Failure as failure:
        print("%s: %s" % (sys.argv[2], failure))
        return 1
    except (OSError, struct.error) as error:
        print("%s: %r" % (sys.argv[2], error))
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
