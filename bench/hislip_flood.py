#!/usr/bin/env python3
"""HiSLIP clients that never read, against a running instrument, as ratios against a baseline
measured in the same run:

  memory        the program's resident size at its peak while three clients send DataEnd
                "*IDN?" messages as fast as they are taken and never read, against its idle
                size before (the ratio, and the MB above idle to set against the goal of 10);
  answer time   *IDN? every 100 ms from a fourth client meanwhile, against the same queries
                with no flood (the ratio of the slowest answers).

  bench/hislip_flood.py HOST:PORT PID [seconds]
"""
import os
import socket
import sys
import threading
import time

here = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(here, "..", "tests", "system"))
sys.path.insert(0, here)
import hislip_client as hs  # noqa: E402
from raw_hostile import arguments, resident_kib  # noqa: E402


def timed_queries(client, seconds, pid, peak):
    times = []
    end = time.monotonic() + seconds
    while time.monotonic() < end:
        start = time.monotonic()
        answer = client.query("*IDN?", timeout=60)
        times.append(time.monotonic() - start)
        if answer.count(",") != 3:
            raise RuntimeError("identity %r" % answer)
        peak[0] = max(peak[0], resident_kib(pid))
        time.sleep(0.1)
    return times


def flood(address, seconds, sent, index, stop):
    """A synchronous connection sending "*IDN?" messages; bytes taken go to sent[index]."""
    with socket.socket(socket.AF_INET, socket.SOCK_STREAM) as sock:
        # A small window: the instrument's answers wait on its side, not in this client.
        sock.setsockopt(socket.SOL_SOCKET, socket.SO_RCVBUF, 4096)
        sock.connect(address)
        sock.sendall(hs.encode(hs.INITIALIZE, 0, (hs.PROTOCOL_1_0 << 16) | 0x4246, b"hislip0"))
        reply = sock.recv(hs.HEADER.size)
        if len(reply) < hs.HEADER.size or reply[2] != hs.INITIALIZE_RESPONSE:
            raise RuntimeError("Initialize answered %r" % reply)
        chunk = b"".join(hs.encode(hs.DATA_END, 0, (0xFFFFFF00 + 2 * i) & 0xFFFFFFFF, b"*IDN?\n")
                         for i in range(3000))
        sock.settimeout(0.2)
        end = time.monotonic() + seconds
        while time.monotonic() < end and not stop.is_set():
            try:
                sent[index] += sock.send(chunk)
            except socket.timeout:
                pass


def main():
    given = arguments(__doc__, 20)
    if not given:
        return 2
    address, pid, seconds = given

    with hs.Client(*address) as client:
        client.query("*IDN?")
        idle = resident_kib(pid)
        peak = [idle]
        quiet = timed_queries(client, min(seconds, 5), pid, peak)

        stop = threading.Event()
        sent = [0, 0, 0]
        flooders = [threading.Thread(target=flood, args=(address, seconds, sent, i, stop))
                    for i in range(3)]
        peak = [resident_kib(pid)]
        for flooder in flooders:
            flooder.start()
        loud = timed_queries(client, seconds, pid, peak)
        stop.set()
        for flooder in flooders:
            flooder.join()
    if not all(sent):
        raise RuntimeError("a flooding client sent nothing")
    over = (peak[0] - idle) / 1024

    print(f"idle       {len(quiet)} queries, slowest {max(quiet) * 1000:.1f} ms, "
          f"resident {idle / 1024:.1f} MB")
    print(f"flood      3 clients, {sum(sent) / 1048576:.1f} MB of messages taken in {seconds} s; "
          f"{len(loud)} queries, slowest {max(loud) * 1000:.1f} ms, "
          f"resident peak {peak[0] / 1024:.1f} MB")
    print(f"ratio      slowest answer flood/idle {max(loud) / max(quiet):.2f}")
    print(f"ratio      resident flood/idle {peak[0] / idle:.2f}, {over:.1f} MB above idle "
          f"(goal at most 10)")
    return 0


if __name__ == "__main__":
    sys.exit(main())
