#!/usr/bin/env python3
"""The clients of the whole-instrument soak: raw socket, telnet, VXI-11 and HiSLIP sessions at
once, each sending its own mix of settings, queries, *OPC?, *WAI, acquisitions and program runs,
and the panel's keys pressed meanwhile; every few seconds all of them stop at a checkpoint, where
the settings read back are compared with what the board last received and one scenario that
needs the instrument to itself runs (an acquisition wait ended from another session, *OPC with
*WAI and *ESR?). The VXI-11 and HiSLIP clients also give up on measurements and clear them, beside
the others' acquisitions.

    soak_clients.py HOST BOARD_ROOT SECONDS [options]
      --raw PORT --telnet PORT --hislip PORT   the instrument's ports (VXI-11 is on 4510)
      --bound S      an answer later than S seconds (outside the documented waits) is a hang (2)
      --display D --window W   press panel keys on X display D, window W (none: no keys)
      --seed N       the random mix (default: from the clock, printed)
      --trace FILE   every exchange with its time, for the post-mortem
      --leave-out K  leave one kind of traffic out, to soak the rest past a known fault:
                     programs (the HiSLIP client's program runs), acquisitions (the VXI-11
                     client's and the checkpoints'), settings (FUNC, ranges, INP, *SAV/*RCL/*RST,
                     and the queries behind a FUNC)

Lines on standard output, one event each, flushed at once:
    STALL who what seconds   something outlived its bound and still waits (the instrument hangs)
    FAIL who what            an invariant did not hold
    PROGRESS seconds counts  every ten seconds
    LATENCY who n=N p50=MS p99=MS max=MS   at the end, per transport: the round trips of the
                             workers' exchanges that include no documented wait
    DONE counts              at the end
Exit status 0 when nothing stalled or failed.
"""

import argparse
import os
import random
import re
import socket
import struct
import subprocess
import sys
import threading
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import hislip_client as hs  # noqa: E402
import thread_states  # noqa: E402

# vxi11_rpc reads its host from the command line when imported; ours is the first argument too.
import vxi11_rpc as vx  # noqa: E402

VXI11_CORE_PORT = 4510
CHECKPOINT_EVERY = 8.0
# A client blocked this much longer than its bound is given up (after the stacks were taken).
GIVE_UP = 30.0

NUMBER = r"[+-]?\d+(\.\d*)?([eE][+-]?\d+)?"
ERROR_ENTRY = r'[+-]?\d+,".*"'

_print_lock = threading.Lock()

# Exchanges that wait by design (for the board, an acquisition, a run, an operation, a file):
# their round trips are no measure of the transport's own latency.
DOCUMENTED_WAIT = re.compile(r"\*OPC\?|\*WAI|\*RST|\*RCL|\*SAV|INIT|ABOR|MEAS|FETC|READ|PROG:CRE"
                             r"|(^|[;:])(INP|FUNC|CURR:RANG|VOLT:RANG) ")
TRANSPORTS = ("raw", "telnet", "vxi11", "hislip")


def emit(line):
    with _print_lock:
        sys.stdout.write(line + "\n")
        sys.stdout.flush()


class Soak:
    """What every client shares: the bound, the failures, the in-flight table and the gate."""

    def __init__(self, bound, seconds, pid):
        self.bound = bound
        self.pid = pid  # the instrument's process
        self.deadline = time.monotonic() + seconds
        self.lock = threading.Condition()
        self.inflight = {}  # who -> [since, what, bound, reported]
        self.failed = False
        self.stalled = False
        self.counts = {}
        self.closed = False
        self.parked = set()
        self.stop = False
        self.started = time.monotonic()
        self.trace_file = None
        self.latencies = {who: [] for who in TRANSPORTS}  # seconds

    # Invariant bookkeeping
    def fail(self, who, what):
        with self.lock:
            self.failed = True
        emit("FAIL %s %s" % (who, what))

    def begin(self, who, what, bound=None):
        with self.lock:
            self.inflight[who] = [time.monotonic(), what, bound or self.bound, False]
        self.trace(who, ">", what)

    def end(self, who, answer=None):
        now = time.monotonic()
        with self.lock:
            entry = self.inflight.pop(who, None)
            self.counts[who] = self.counts.get(who, 0) + 1
            if (entry and answer is not None and who in self.latencies
                    and not DOCUMENTED_WAIT.search(entry[1])):
                self.latencies[who].append(now - entry[0])
        self.trace(who, "<", answer)

    def report_latencies(self):
        for who in TRANSPORTS:
            times = sorted(self.latencies[who])
            if not times:
                continue

            def at(q):
                return times[min(len(times) - 1, int(q * len(times)))] * 1000

            emit("LATENCY %s n=%d p50=%.2f p99=%.2f max=%.2f" % (who, len(times), at(0.5),
                                                                   at(0.99), times[-1] * 1000))

    def trace(self, who, direction, text):
        if self.trace_file:
            with _print_lock:
                self.trace_file.write("%.3f %s %s %r\n" % (time.monotonic() - self.started, who,
                                                           direction, text))

    def watch(self):
        """Reports each exchange that outlives its bound, once, while it still waits."""
        while not self.stop:
            time.sleep(0.1)
            now = time.monotonic()
            with self.lock:
                late = [(who, e) for who, e in self.inflight.items()
                        if not e[3] and now - e[0] > e[2]]
                for _, e in late:
                    e[3] = True
                if late:
                    self.stalled = True
            for who, e in late:
                emit("STALL %s %r %.1f" % (who, e[1], now - e[0]))

    def running(self):
        return not self.stop and time.monotonic() < self.deadline and not self.stalled

    # The checkpoint gate: workers park between exchanges while it is closed.
    def pause_point(self, who):
        with self.lock:
            if not self.closed:
                return
            self.parked.add(who)
            self.lock.notify_all()
            while self.closed and not self.stop:
                self.lock.wait(0.5)
            self.parked.discard(who)

    def close_gate(self, workers, timeout):
        with self.lock:
            self.closed = True
            end = time.monotonic() + timeout
            while not set(workers) <= self.parked | self.finished_workers(workers):
                left = end - time.monotonic()
                if left <= 0 or self.stop:
                    return False
                self.lock.wait(left)
            return True

    def finished_workers(self, workers):
        return {w for w in workers if w in getattr(self, "done", set())}

    def open_gate(self):
        with self.lock:
            self.closed = False
            self.lock.notify_all()

    def worker_done(self, who):
        with self.lock:
            if not hasattr(self, "done"):
                self.done = set()
            self.done.add(who)
            self.lock.notify_all()


class Session:
    """One client connection; ask() sends a query and returns its answer without the line end,
    each exchange watched by the soak. None when nothing came within the wait."""

    def __init__(self, soak, who):
        self.soak, self.who = soak, who

    def ask(self, text, bound=None):
        self.soak.begin(self.who, text, bound)
        answer = None
        try:
            answer = self._ask(text, (bound or self.soak.bound) + GIVE_UP)
            return answer
        finally:
            self.soak.end(self.who, answer)

    def ask_expecting_nothing(self, text, quiet):
        """Sends a query whose answer is to be dropped; True when none came within quiet s."""
        self._send(text)
        return self._nothing_within(quiet)


class LineSession(Session):
    """Raw socket: one answer line per query."""

    def __init__(self, soak, who, host, port):
        super().__init__(soak, who)
        self.sock = socket.create_connection((host, port), timeout=10)
        self.sock.setsockopt(socket.IPPROTO_TCP, socket.TCP_NODELAY, 1)
        self.pending = b""

    def _send(self, text):
        self.sock.sendall(text.encode() + b"\n")

    def _read_until(self, marker, wait):
        end = time.monotonic() + wait
        while marker not in self.pending:
            left = end - time.monotonic()
            if left <= 0:
                return None
            self.sock.settimeout(left)
            try:
                chunk = self.sock.recv(65536)
            except socket.timeout:
                return None
            if not chunk:
                raise ConnectionError("connection closed by the instrument")
            self.pending += chunk
        head, _, self.pending = self.pending.partition(marker)
        return head

    def _ask(self, text, wait):
        self._send(text)
        line = self._read_until(b"\n", wait)
        return None if line is None else line.decode(errors="replace").rstrip("\r")

    def _nothing_within(self, quiet):
        return self._read_until(b"\n", quiet) is None


class TelnetSession(LineSession):
    """Telnet: the greeting, then after every message its answer (if any) and "\\rSCPI>"."""

    PROMPT = b"SCPI>"

    def __init__(self, soak, who, host, port):
        super().__init__(soak, who, host, port)
        if self._read_until(self.PROMPT, 10) is None:
            raise ConnectionError("no telnet prompt")

    def _ask(self, text, wait):
        self._send(text)
        head = self._read_until(self.PROMPT, wait)
        return None if head is None else head.decode(errors="replace").strip("\r\n")

    def _nothing_within(self, quiet):
        # The prompt follows a message whose answer was dropped; an answer would come before it.
        head = self._read_until(self.PROMPT, quiet + 5)
        return head is not None and head.strip(b"\r\n") == b""


class Vxi11Session(Session):
    def __init__(self, soak, who):
        super().__init__(soak, who)
        self.rpc = vx.Rpc(VXI11_CORE_PORT)
        self.rpc.sock.settimeout(GIVE_UP + 10)
        error, self.lid, _, _ = self.rpc.create_link()
        if error:
            raise ConnectionError("create_link answered %d" % error)

    def _send(self, text):
        data = text.encode() + b"\n"
        error, size = self.rpc.write(self.lid, data)
        if error or size != len(data):
            raise ConnectionError("device_write answered %d" % error)

    def _ask(self, text, wait):
        self._send(text)
        error, reason, data = self.rpc.read(self.lid, size=65536, io=int(wait * 1000))
        if error == 15:  # I/O timeout
            return None
        if error:
            raise ConnectionError("device_read answered %d" % error)
        return data.decode(errors="replace").rstrip("\n")

    def _nothing_within(self, quiet):
        error, _, _ = self.rpc.read(self.lid, size=65536, io=int(quiet * 1000))
        return error == 15

    def device_clear(self):
        (error,) = self.rpc.generic(15, self.lid)
        return error == 0


class HislipSession(Session):
    def __init__(self, soak, who, host, port):
        super().__init__(soak, who)
        self.client = hs.Client(host, port, timeout=10)
        for channel in (self.client.sync, self.client.asyn):
            channel.sock.settimeout(None)

    def _send(self, text):
        self.client.write(text + "\n")

    def _ask(self, text, wait):
        mid = self.client.write(text + "\n")
        while True:
            try:
                reply = self.client.read(wait)
            except TimeoutError:
                return None
            if reply.type == hs.DATA_END and reply.parameter == mid:
                return reply.payload.decode(errors="replace").rstrip("\n")
            if reply.type != hs.INTERRUPTED:
                raise ConnectionError("query %r answered %r" % (text, reply))

    def _nothing_within(self, quiet):
        return self.client.sync.nothing_within(quiet)

    def device_clear(self):
        reply = self.client.async_request(hs.ASYNC_DEVICE_CLEAR, timeout=10)
        if reply.type != hs.ASYNC_DEVICE_CLEAR_ACKNOWLEDGE:
            return False
        self.client.sync.send(hs.DEVICE_CLEAR_COMPLETE, 0)
        # What the synchronous channel held from before the clear is dropped, undelivered.
        reply = self.client.sync.receive(10)
        while reply.type in (hs.DATA, hs.DATA_END, hs.INTERRUPTED):
            reply = self.client.sync.receive(10)
        self.client.message_id = 0xFFFFFF00
        self.client.rmt_delivered = 0
        return reply.type == hs.DEVICE_CLEAR_ACKNOWLEDGE


class Board:
    """The simulated board's control socket: what it received."""

    def __init__(self, root):
        self.sock = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
        self.sock.settimeout(10)
        self.sock.connect(os.path.join(root, "run/powerboard.ctl"))
        self.pending = b""

    def command(self, line):
        self.sock.sendall(line.encode() + b"\n")
        while b"\n" not in self.pending:
            chunk = self.sock.recv(4096)
            if not chunk:
                raise ConnectionError("board gone")
            self.pending += chunk
        reply, _, self.pending = self.pending.partition(b"\n")
        return reply.decode()

    def words(self, line):
        reply = self.command(line).split()
        if not reply or reply[0] != "OK":
            raise ConnectionError("%s: %s" % (line, " ".join(reply)))
        return reply[1:]


# The mixes: each entry is (weight, text or a function of the random source, answer pattern).
def level(r, top):
    return "%.3f" % r.uniform(0.0, top)


COMMON = [
    (3, "*IDN?", r"[^,]*,[^,]*,[^,]*,[^,]*"),
    (4, lambda r: "CURR %s;:CURR?" % level(r, 2.0), NUMBER),
    (2, lambda r: "VOLT %s;:VOLT?" % level(r, 20.0), NUMBER),
    (3, "FUNC?;:CURR:RANG?;:VOLT:RANG?", r"[A-Z]+;[A-Z]+;[A-Z]+"),
    (3, "*OPC?", r"1"),
    (2, "*WAI;*OPC?", r"1"),
    (2, "SYST:ERR?", ERROR_ENTRY),
    (2, "STAT:OPER:COND?;:STAT:QUES:COND?", r"[+-]?\d+;[+-]?\d+"),
    (2, "INP?;*ESR?;*STB?", r"[01];[+-]?\d+;[+-]?\d+"),
    (1, "SYST:COMM:RLST?", r"LOC|REM|RWL"),
]

SETTINGS = [
    (3, lambda r: "FUNC %s;:FUNC?" % r.choice(["CC", "CR", "CV", "CP"]), r"[A-Z]+"),
    (2, lambda r: "CURR:RANG %s;:CURR:RANG?" % r.choice(["LOW", "MED", "HIGH"]), r"[A-Z]+"),
    (2, lambda r: "VOLT:RANG %s;:VOLT:RANG?" % r.choice(["LOW", "HIGH"]), r"[A-Z]+"),
    (2, lambda r: "INP %s;:INP?" % r.choice(["ON", "OFF"]), r"[01]"),
    (1, lambda r: "*SAV %d;*OPC?" % r.randint(1, 3), r"1"),
    (1, lambda r: "*RCL %d;*OPC?" % r.randint(1, 3), r"1"),
    (1, "*RST;*OPC?", r"1"),
]

# Short acquisitions only: their waits hold the parser, and every other session with it.
ACQUISITION = [
    (3, lambda r: "TRIG:ACQ:SOUR IMM;:TRIG:ACQ:DEL 0;:SENS:APER %s;:TRIG:ACQ:COUN %d;:INIT:ACQ;*OPC?"
     % (r.choice(["0.01", "0.02", "0.05"]), r.randint(1, 4)), r"1"),
    (3, "TRIG:ACQ:SOUR IMM;:TRIG:ACQ:DEL 0;:SENS:APER 0.02;:TRIG:ACQ:COUN 2;:INIT:ACQ;*WAI;:FETC:CURR?;*OPC?",
     r"(%s;)?1" % NUMBER),
    (2, "TRIG:ACQ:SOUR IMM;:TRIG:ACQ:DEL 0;:SENS:APER 0.02;:TRIG:ACQ:COUN 1;:INIT:ACQ;*WAI;:FETC?;*OPC?",
     r"(%s(,%s)*;)?1" % (NUMBER, NUMBER)),
    (1, "MEAS:VOLT?;*OPC?", r"(%s;)?1" % NUMBER),
    (1, "ABOR:ACQ;*OPC?", r"1"),
]

# A client that gives up on a measurement and clears it, as a script does after a timeout: the
# query goes, the clear follows at a random moment, then *IDN? is answered. Its clear aborts
# whatever acquisition runs, another session's too, whose query then answers its error only.
CLEAR_ROUND = "device clear"
CLEARED_QUERIES = [
    "TRIG:ACQ:SOUR IMM;:TRIG:ACQ:DEL 0;:SENS:APER 0.05;:TRIG:ACQ:COUN 4;:INIT:ACQ;*OPC?",
    "TRIG:ACQ:SOUR IMM;:TRIG:ACQ:DEL 0;:SENS:APER 0.02;:TRIG:ACQ:COUN 2;:INIT:ACQ;*WAI;:FETC?",
    "MEAS:CURR?",
]
CLEARS = [(1, CLEAR_ROUND, None)]
# The longest a clear's acknowledgement waits for the clear to take effect, in seconds.
CLEAR_ACKNOWLEDGE_WAIT = 2.0

PROGRAM_SETUP = ('PROG:CRE "SOAK";:PROG:SEL "SOAK";:PROG:STEPS:COUN 2;:PROG:STEP1:DWEL 0.05;'
                 ':PROG:STEP2:DWEL 0.05;:PROG:LOOP 1;:TRIG:TRAN:SOUR IMM;*OPC?')
PROGRAMS = [
    (2, PROGRAM_SETUP, r"1"),
    # Start and abort at once, then the state (a start while the last run ends).
    (4, "INIT:TRAN:PROG;:ABOR:TRAN;:TRIG:TRAN:EXEC?", r"[A-Z]+(,.*)?"),
    (2, "INIT:TRAN:PROG;:TRIG:TRAN:EXEC?", r"[A-Z]+(,.*)?"),
    (2, "TRIG:TRAN:EXEC?", r"[A-Z]+(,.*)?"),
    (1, "ABOR:TRAN;*OPC?;:TRIG:TRAN:EXEC?", r"1;[A-Z]+(,.*)?"),
    (1, "PROG:SEL?;:PROG:LIST?", r'".*";".*"'),
]

# The queries whose work runs in the parser thread and reads state that other threads change,
# each asked behind a mode change in one message (raw socket, telnet) and beside the other
# sessions' mode changes (VXI-11, HiSLIP). Left out: the measurement waits (in ACQUISITION), the
# screen dump (a binary block) and the self-test. A query that fails (no program selected, say)
# answers nothing: the FUNC? before it is always answered.
PARSER_QUERIES = [
    "PROG:LIST?", "PROG:SEL?", "PROG:LOOP?", "PROG:STEPS:COUN?", "PROG:STEP1:LEV?",
    "PROG:STEP1:DWEL?", "PROG:STEP1:TRIG:WAIT?", "PROG:LAST:LEV?", "PROG:CURR:PROT:LEV?",
    "PROG:VOLT:PROT:STAT?", "PROG:CVOP:LEV?", "TRIG:TRAN:EXEC?", "TRIG:TRAN:SOUR?",
    "TRIG:ACQ:SOUR?", "TRIG:ACQ:COUN?", "SENS:APER?", "CURR?", "CURR:TRIG?", "CURR:SLEW?",
    "CURR:PROT?", "COND?", "VOLT?", "VOLT:PROT:LOW?", "POW?", "POW:PROT:STAT?", "CURR:PULS:LEV?",
    "CURR:SINE:FREQ?", "FUNC:CVOP?", "INP?", "OUTP:SHOR?", "OUTP:PON:STAT?", "OUTP:PROT:WDOG?",
    "OUTP:PROT:WDOG:DEL?", "OUTP:CUTO:VOLT?", "OUTP:CUTO:ETIM:STAT?", "ARB:COUN?", "ARB:DATA?",
    "ARB:MAP? 2", "ARB:MAP:LIST?", "ARB:RESP?", "DATA:FORM?", "DATA:BSIZ?", "DATA:POIN?",
    "DATA:R? 1", "DATA:INT:GATE?", "DISP:VIEW?", "SYST:BEEP?", "SYST:BEEP:KEY?", "SYST:KLOC?",
    "SYST:KLOC:LEV?", "SYST:SSAV?", "SYST:SSAV:DEL?", "SYST:CONF:RSEN?", "SYST:CONF:DIGITAL2:DIR?",
    "SYST:CONF:SOUT:PROT?", "SYST:COMM:RLST?", "SYST:DATE?", "SYST:TIME?", "SYST:TZON?",
    "SYST:VERS?", "SYST:PASS:CEN:STAT?", "SYST:ERR:COUN?", "STAT:OPER?", "STAT:QUES:ENAB?",
    "*ESE?", "*SRE?", "*OPT?", "CAL:DATE?", "INST?", "ZVOL?",
]
AFTER_FUNC = r"[A-Z]+(;.*)?"

MODE_BESIDE_QUERIES = [
    (3, lambda r: "FUNC %s;:FUNC?;:%s" % (r.choice(["CC", "CR", "CV", "CP"]),
                                          r.choice(PARSER_QUERIES)), AFTER_FUNC),
]
QUERIES_BESIDE_MODES = [
    (2, lambda r: "FUNC?;:%s" % r.choice(PARSER_QUERIES), AFTER_FUNC),
]

MIXES = {
    "raw": COMMON + SETTINGS + MODE_BESIDE_QUERIES,
    "telnet": COMMON + SETTINGS + MODE_BESIDE_QUERIES,
    "vxi11": COMMON + ACQUISITION + QUERIES_BESIDE_MODES + CLEARS,
    "hislip": COMMON + PROGRAMS + ACQUISITION + QUERIES_BESIDE_MODES + CLEARS,
}


def pick(r, mix):
    total = sum(w for w, _, _ in mix)
    x = r.uniform(0, total)
    for weight, text, pattern in mix:
        x -= weight
        if x <= 0:
            break
    return (text(r) if callable(text) else text), pattern


def clear_round(soak, who, session, r):
    session._send(r.choice(CLEARED_QUERIES))
    time.sleep(r.uniform(0, 0.2))
    soak.begin(who, CLEAR_ROUND, soak.bound + CLEAR_ACKNOWLEDGE_WAIT)
    cleared = session.device_clear()
    soak.end(who)
    if not cleared:
        soak.fail(who, "the device clear was refused")
        return False
    answer = session.ask("*IDN?")
    if answer is None or answer.count(",") != 3:
        soak.fail(who, "*IDN? after the device clear answered %r" % answer)
        return False
    return True


def run_worker(soak, who, session, seed):
    r = random.Random(seed)
    mix = MIXES[who]
    try:
        while soak.running():
            soak.pause_point(who)
            if not soak.running():
                break
            text, pattern = pick(r, mix)
            if text == CLEAR_ROUND:
                if not clear_round(soak, who, session, r):
                    break
                continue
            answer = session.ask(text)
            if answer is None:
                soak.fail(who, "no answer to %r" % text)
                break
            if not re.fullmatch(pattern, answer):
                soak.fail(who, "%r answered %r" % (text, answer))
    except (OSError, ConnectionError, AssertionError, vx.Failure) as e:
        soak.fail(who, "%s: %s" % (type(e).__name__, e))
    finally:
        soak.worker_done(who)


# Panel keys: menus, the mode and range keys, the load key, the encoder and LOCAL. Nothing
# that opens a text entry, a file page or the system pages.
KEY_WALKS = [
    (3, lambda r: ["F11", "F6", r.choice(["F1", "F2", "F3", "F4"])]),
    (2, lambda r: ["F11", "F7", r.choice(["F1", "F2", "F3", "F4", "F5"])]),
    (2, lambda r: ["XF86AudioMute"]),
    (2, lambda r: ["F11", "F10", r.choice(["Up", "Down"])]),
    (1, lambda r: ["F12", r.choice(["F6", "F7", "F8"])]),
    (1, lambda r: ["XF86AudioLowerVolume", "F12"]),
    (2, lambda r: ["Escape"]),
]


def run_keys(soak, display, window, seed):
    r = random.Random(seed)
    env = dict(os.environ, DISPLAY=display)

    def xdotool(*args):
        result = subprocess.run(["xdotool"] + list(args), env=env, timeout=20,
                                stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        return result.returncode == 0

    try:
        while soak.running():
            soak.pause_point("keys")
            if not soak.running():
                break
            # No window manager: a box that closed leaves no window with the focus.
            xdotool("windowfocus", "--sync", window)
            total = sum(w for w, _ in KEY_WALKS)
            x = r.uniform(0, total)
            for weight, walk in KEY_WALKS:
                x -= weight
                if x <= 0:
                    break
            for key in walk(r):
                if not xdotool("key", "--delay", "50", key):
                    soak.fail("keys", "xdotool could not press %s" % key)
                    return
                time.sleep(r.uniform(0.05, 0.25))
            soak.counts["keys"] = soak.counts.get("keys", 0) + 1
    except subprocess.TimeoutExpired:
        soak.fail("keys", "xdotool did not finish")
    finally:
        soak.worker_done("keys")


# Checkpoints, run while every worker is parked.
FUNC_BITS = {"CC": 0x1, "CR": 0x2, "CV": 0x4, "CP": 0x8}
CURR_RANGE_BITS = {"LOW": 0x100, "MED": 0x200, "HIGH": 0x000}


def check_settings(soak, raw, board):
    """The settings read back equal what the board last received (its mode word, the load
    switch of the step it runs, its program state), once the writer has caught up."""
    answer = raw.ask("ABOR;*OPC?;:FUNC?;:CURR:RANG?;:VOLT:RANG?;:INP?")
    if answer is None:
        soak.fail("checkpoint", "no answer to the settings")
        return
    fields = answer.split(";")
    if len(fields) != 5 or fields[0] != "1":
        soak.fail("checkpoint", "settings answered %r" % answer)
        return
    func, crange, vrange, load = fields[1:]
    end = time.monotonic() + 1.5
    while True:
        mode = int(board.words("peek 60000000")[0], 16)
        measured = board.words("measure")
        phase, node, _ = board.words("program")
        state = raw.ask("TRIG:TRAN:EXEC?") or ""
        # INP? reads the board's report, which may still be on its way for a switch of the
        # panel's key (the key does not wait for it): read again with the board.
        load = raw.ask("INP?") or load
        mismatch = []
        # Aborted: the board is back in steady operation, and the engine knows it.
        if phase != "run" or int(node, 16) > soak.steady_node or not state.startswith("IDLE"):
            mismatch.append("after ABOR the board runs %s at node %s (steady: up to %08x), "
                            "TRIG:TRAN:EXEC? %r" % (phase, node, soak.steady_node, state))
        if func in FUNC_BITS and mode & 0xF != FUNC_BITS[func]:
            mismatch.append("FUNC? %s, mode word %08x" % (func, mode))
        if crange in CURR_RANGE_BITS and mode & 0x300 not in (CURR_RANGE_BITS[crange],):
            mismatch.append("CURR:RANG? %s, mode word %08x" % (crange, mode))
        if (vrange == "LOW") != bool(mode & 0x800000):
            mismatch.append("VOLT:RANG? %s, mode word %08x" % (vrange, mode))
        if load != measured[2]:
            mismatch.append("INP? %s, the board's step load %s" % (load, measured[2]))
        if not mismatch:
            return
        if time.monotonic() > end:
            soak.fail("checkpoint", "; ".join(mismatch))
            return
        time.sleep(0.05)


def steady_node(raw, board):
    """The highest step node of steady operation: the board runs its steady two-step program
    at nodes up to this one, a program run above it."""
    if raw.ask("ABOR;*OPC?") != "1":
        raise ConnectionError("ABOR;*OPC? not answered")
    highest = 0
    for _ in range(10):
        phase, node, _ = board.words("program")
        if phase == "run":
            highest = max(highest, int(node, 16))
        time.sleep(0.03)
    if not highest:
        raise ConnectionError("the board runs no steady program")
    return highest


def errors(session):
    found = []
    for _ in range(20):
        entry = session.ask("SYST:ERR?")
        if entry is None or entry.startswith("+0,") or entry.startswith("0,"):
            break
        found.append(entry)
    return found


# The first record three seconds after the start: FETC? and READ? wait that long.
SLOW_ACQUISITION = "TRIG:ACQ:SOUR IMM;:SENS:APER 0.02;:TRIG:ACQ:COUN 1;:TRIG:ACQ:DEL 3"


def abort_wait(soak, waiter, clearer, query, setup):
    """A measurement wait on one session ended by a device clear from another: the query is
    not answered and -410 is queued; meanwhile every other session is parked."""
    name = "abort %s on %s by %s" % (query, waiter.who, clearer.who)
    if waiter.ask("ABOR;*CLS;" + setup + ";*OPC?") != "1":
        soak.fail("checkpoint", name + ": set-up not answered")
        return
    if query.startswith("FETC") and waiter.ask("INIT:ACQ;:TRIG:ACQ:DEL?") is None:
        soak.fail("checkpoint", name + ": INIT:ACQ not answered")
        return
    outcome = {}

    def wait():
        outcome["nothing"] = waiter.ask_expecting_nothing(query, 3.0)

    thread = threading.Thread(target=wait)
    soak.begin(waiter.who, query + " (to be aborted)", 3.0 + soak.bound)
    thread.start()
    # The clear follows the measurement wait seen under way in the parser's thread, which
    # looks for its end every few milliseconds (a timed condition wait; idle, it sleeps in a
    # plain futex wait or in ppoll). Every other session is parked.
    if not thread_states.seen(soak.pid, thread_states.named(soak.pid, "ZO4882Parser"),
                              thread_states.in_timed_condition_wait, 3.0):
        soak.fail("checkpoint", name + ": the wait was never seen under way")
    soak.begin(clearer.who, "device clear", soak.bound)
    cleared = clearer.device_clear()
    soak.end(clearer.who)
    thread.join(3.0 + soak.bound + GIVE_UP)
    soak.end(waiter.who)
    if not cleared:
        soak.fail("checkpoint", name + ": the device clear was refused")
    if not outcome.get("nothing"):
        soak.fail("checkpoint", name + ": answered after the clear")
        return
    found = errors(waiter)
    if not any(e.startswith("-410,") for e in found):
        soak.fail("checkpoint", name + ": errors %r" % found)


def opc_esr(soak, session):
    """*OPC then *WAI or *OPC? after an acquisition: the event is latched before the wait
    ends, so the *ESR? behind it sees it."""
    setup = "ABOR;*CLS;:TRIG:ACQ:SOUR IMM;:TRIG:ACQ:DEL 0;:SENS:APER 0.02;:TRIG:ACQ:COUN 2;:INIT:ACQ"
    for tail, pattern in (("*OPC;*WAI;*ESR?", r"[+-]?(\d+)"),
                          ("*OPC;*OPC?;*ESR?", r"1;[+-]?(\d+)")):
        answer = session.ask(setup + ";" + tail)
        m = re.fullmatch(pattern, answer or "")
        if not m or not int(m.group(1)) & 1:
            soak.fail("checkpoint", "%s after INIT:ACQ answered %r on %s"
                      % (tail, answer, session.who))


def main(argv):
    parser = argparse.ArgumentParser()
    parser.add_argument("host")
    parser.add_argument("root")
    parser.add_argument("seconds", type=float)
    parser.add_argument("--raw", type=int, default=5025)
    parser.add_argument("--telnet", type=int, default=5024)
    parser.add_argument("--hislip", type=int, default=4880)
    parser.add_argument("--bound", type=float, default=2.0)
    parser.add_argument("--pid", type=int, required=True,
                        help="the instrument's process, whose parser thread shows its waits")
    parser.add_argument("--display")
    parser.add_argument("--window")
    parser.add_argument("--seed", type=int, default=int(time.time()))
    parser.add_argument("--trace", help="a file that gets every exchange, with its time")
    parser.add_argument("--leave-out", action="append", default=[],
                        choices=["programs", "acquisitions", "settings"])
    args = parser.parse_args(argv[1:])
    vx.HOST = args.host
    left_out = {"programs": PROGRAMS, "acquisitions": ACQUISITION,
                "settings": SETTINGS + MODE_BESIDE_QUERIES}
    for kind in args.leave_out:
        for mix in MIXES.values():
            mix[:] = [entry for entry in mix if entry not in left_out[kind]]
        emit("LEFT OUT %s" % kind)
    emit("SEED %d" % args.seed)

    soak = Soak(args.bound, args.seconds, args.pid)
    if args.trace:
        soak.trace_file = open(args.trace, "w", buffering=1)
    watcher = threading.Thread(target=soak.watch, daemon=True)
    watcher.start()
    try:
        workers = {
            "raw": LineSession(soak, "raw", args.host, args.raw),
            "telnet": TelnetSession(soak, "telnet", args.host, args.telnet),
            "vxi11": Vxi11Session(soak, "vxi11"),
            "hislip": HislipSession(soak, "hislip", args.host, args.hislip),
        }
        # The checkpoint's own sessions, one per transport.
        own = {
            "raw": LineSession(soak, "cp-raw", args.host, args.raw),
            "telnet": TelnetSession(soak, "cp-telnet", args.host, args.telnet),
            "vxi11": Vxi11Session(soak, "cp-vxi11"),
            "hislip": HislipSession(soak, "cp-hislip", args.host, args.hislip),
        }
        board = Board(args.root)
        soak.steady_node = steady_node(own["raw"], board)
    except (OSError, ConnectionError, vx.Failure) as e:
        emit("FAIL setup %s: %s" % (type(e).__name__, e))
        return 1

    threads = [threading.Thread(target=run_worker, args=(soak, who, s, args.seed + i),
                                daemon=True)
               for i, (who, s) in enumerate(workers.items())]
    names = list(workers)
    if args.display and args.window:
        threads.append(threading.Thread(target=run_keys,
                                        args=(soak, args.display, args.window, args.seed + 9),
                                        daemon=True))
        names.append("keys")
    for t in threads:
        t.start()

    r = random.Random(args.seed + 17)
    scenario = 0
    started = time.monotonic()
    next_checkpoint = started + CHECKPOINT_EVERY
    next_progress = started + 10
    try:
        while soak.running():
            time.sleep(0.1)
            now = time.monotonic()
            if now >= next_progress:
                emit("PROGRESS %.0f %s" % (now - started, soak.counts))
                next_progress += 10
            if now < next_checkpoint:
                continue
            soak.begin("checkpoint", "all clients parked", soak.bound + 10)
            parked = soak.close_gate(names, soak.bound + 10 + GIVE_UP)
            soak.end("checkpoint")
            if not parked:
                soak.fail("checkpoint", "the clients did not park")
                break
            try:
                check_settings(soak, own["raw"], board)
                waiter = r.choice(list(own))
                clearer = own["hislip" if waiter == "vxi11" else "vxi11"]
                kind = scenario % 3
                if "acquisitions" in args.leave_out:
                    pass
                elif kind == 0:
                    abort_wait(soak, own[waiter], clearer, "FETC?",
                               SLOW_ACQUISITION)
                elif kind == 1:
                    abort_wait(soak, own[waiter], clearer, "READ?",
                               SLOW_ACQUISITION)
                else:
                    opc_esr(soak, own[waiter])
                scenario += 1
                own["raw"].ask("ABOR;*CLS;:TRIG:ACQ:DEL 0;*OPC?")
            except (OSError, ConnectionError, AssertionError, vx.Failure) as e:
                soak.fail("checkpoint", "%s: %s" % (type(e).__name__, e))
            soak.open_gate()
            next_checkpoint = time.monotonic() + CHECKPOINT_EVERY
    finally:
        soak.stop = soak.stop or not soak.stalled
        soak.open_gate()
    if soak.stalled:
        # The stacks are being taken; the hung clients are left to the process's end.
        time.sleep(2)
        emit("DONE stalled %s" % soak.counts)
        return 1
    for t in threads:
        t.join(soak.bound + GIVE_UP)
    soak.report_latencies()
    emit("DONE %s" % soak.counts)
    return 1 if soak.failed or soak.stalled else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
