"""What the instrument's threads are blocked in, as /proc shows it to a client script that
must act only once the instrument waits (a lock wait, a measurement wait): reading another
process's thread states needs the right to trace it (root, as the tests run).
"""
import os
import time

# System call numbers by machine: futex, nanosleep, clock_nanosleep.
CALLS = {"x86_64": (202, 35, 230), "aarch64": (98, 101, 115)}
FUTEX, NANOSLEEP, CLOCK_NANOSLEEP = CALLS.get(os.uname().machine, CALLS["x86_64"])
# poll and ppoll by machine (aarch64 has ppoll only).
POLLS = {"x86_64": (7, 271), "aarch64": (None, 73)}
POLL, PPOLL = POLLS.get(os.uname().machine, POLLS["x86_64"])
FUTEX_WAIT_BITSET = 9  # a condition variable's wait; the idle event loops use other calls


def threads(pid):
    """The ids of the process's threads."""
    return set(os.listdir("/proc/%d/task" % pid))


def named(pid, name):
    """The ids of the process's threads with the name (at most 15 characters)."""
    found = set()
    for tid in threads(pid):
        try:
            with open("/proc/%d/task/%s/comm" % (pid, tid)) as f:
                if f.read().strip() == name:
                    found.add(tid)
        except FileNotFoundError:
            pass
    return found


def sleeping(call):
    return call[0] in (NANOSLEEP, CLOCK_NANOSLEEP)


def polling(call, count):
    """A poll of count descriptors with a time-out (an idle event loop's waits without one)."""
    if len(call) < 4 or call[2] != count:
        return False
    return (call[0] == POLL and call[3] < 0x80000000) or (call[0] == PPOLL and call[3] != 0)


def blocked_call(pid, tid):
    """The call the thread is blocked in, its number and arguments as integers; None while it
    is not blocked in one, or gone."""
    try:
        with open("/proc/%d/task/%s/syscall" % (pid, tid)) as f:
            fields = f.read().split()
    except FileNotFoundError:
        return None
    # "running" or a lone -1 while the thread is not blocked in a call.
    if len(fields) < 7 or not fields[0].isdigit():
        return None
    return [int(fields[0])] + [int(x, 16) for x in fields[1:7]]


def in_timed_condition_wait(call):
    """A condition wait with a time-out (an untimed one passes a null time-out)."""
    return len(call) >= 5 and call[0] == FUTEX and call[2] & 0x7F == FUTEX_WAIT_BITSET \
        and call[4] != 0


def seen(pid, tids, state, seconds=20):
    """True once one of the threads tids is seen blocked in a call for which state(call)
    holds (the call's number and arguments as integers), within the given time."""
    deadline = time.monotonic() + seconds
    while time.monotonic() < deadline:
        for tid in tids:
            call = blocked_call(pid, tid)
            if call is not None and state(call):
                return True
        time.sleep(0.001)
    return False
