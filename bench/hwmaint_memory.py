#!/usr/bin/env python3
"""hwmaint's peak resident memory while it reads and checks an MCS file of 64 MiB, against the
file's size and against the same tool reading a one-record file in the same run (its floor).

The large file is the worst the reader takes: the whole 2 MiB flash in 1-byte records, padded
to 64 MiB with records that hold no data and never repeat the one before; a second one is 64
MiB of 1-byte records that run past the flash. The tool runs as fpgaverify under an empty
board root: it reads and checks the file, then finds no board and ends (exit 2), so only the
file's reading is measured. Goal: the peak at most twice the file's size.

    bench/hwmaint_memory.py [hwmaint]     (default build/tools/hwmaint/hwmaint)
"""

import os
import subprocess
import sys
import tempfile

FILE_BYTES = 64 * 1024 * 1024
FLASH_BYTES = 2 * 1024 * 1024


def record(kind, address, data=b""):
    body = bytes([len(data), address >> 8 & 0xFF, address & 0xFF, kind]) + data
    return b":" + (body + bytes([-sum(body) & 0xFF])).hex().upper().encode() + b"\n"


def upper(value):
    return record(4, 0, bytes([value >> 8, value & 0xFF]))


def one_byte_records(out, limit, size):
    """1-byte records from address 0 until limit bytes of file or size bytes of data."""
    written = 0
    for address in range(size):
        if address % 0x10000 == 0:
            line = upper(address >> 16)
            out.write(line)
            written += len(line)
        line = record(0, address & 0xFFFF, bytes([address * 7 & 0xFF]))
        if written + len(line) > limit:
            break
        out.write(line)
        written += len(line)
    return written


def make_files(folder):
    files = {}
    path = os.path.join(folder, "one.mcs")
    with open(path, "wb") as out:
        out.write(record(0, 0, b"\x5a") + record(1, 0))
    files["one record"] = path

    path = os.path.join(folder, "whole.mcs")
    end, segment = record(1, 0), record(2, 0, b"\x00\x00")
    with open(path, "wb") as out:
        written = one_byte_records(out, FILE_BYTES, FLASH_BYTES)
        # Written a block at a time: this process's own memory would show in the tool's peak.
        block = (end + segment) * 4096
        while written + len(block) <= FILE_BYTES:
            out.write(block)
            written += len(block)
        while written + len(end) <= FILE_BYTES:
            out.write(end)
            written += len(end)
    files["flash in 1-byte records, padded"] = path

    path = os.path.join(folder, "past.mcs")
    with open(path, "wb") as out:
        one_byte_records(out, FILE_BYTES - 12, FILE_BYTES)
        out.write(record(1, 0))
    files["1-byte records past the flash"] = path
    return files


def peak_kib(hwmaint, path, root):
    # The file's name is a board path: relative to the working folder, it is taken as it is.
    env = dict(os.environ, BOARD_ROOT=root)
    process = subprocess.Popen([hwmaint, "-c", "fpgaverify", os.path.basename(path)], env=env,
                               cwd=os.path.dirname(path),
                               stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
    error = process.stderr.read().decode(errors="replace")
    _, status, usage = os.wait4(process.pid, 0)
    process.returncode = os.waitstatus_to_exitcode(status)
    return usage.ru_maxrss, process.returncode, error.strip().splitlines()[:1]


def main():
    hwmaint = os.path.abspath(sys.argv[1] if len(sys.argv) > 1 else "build/tools/hwmaint/hwmaint")
    with tempfile.TemporaryDirectory() as folder:
        root = os.path.join(folder, "root")
        os.mkdir(root)
        files = make_files(folder)
        floor = None
        print("%-34s %10s %10s %8s %8s  %s" % ("file", "bytes", "peak KiB", "peak/file",
                                                "-floor", "exit, first message"))
        for name, path in files.items():
            size = os.path.getsize(path)
            peak, code, message = peak_kib(hwmaint, path, root)
            if floor is None:
                floor = peak
            print("%-34s %10d %10d %8.3f %8.3f  %d %s" % (
                name, size, peak, peak * 1024 / size, (peak - floor) * 1024 / size, code,
                message[0] if message else ""))
        print("goal: peak/file at most 2.000 for the 64 MiB files")


if __name__ == "__main__":
    main()
