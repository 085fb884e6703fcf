"""The VISA library's VXI-11 resource against the instrument's remote/local commands and a
device clear: SYST:REM, SYST:RWL, SYST:LOC and SYST:COMM:RLST with their query, a refused
keyword, the instrument error text of -304's neighbour 304, and a device clear during a READ?
that waits for its trigger. Prints one line a check; exit status 3 (with the reason)
when the VISA packages are missing.
    visa_remote_local.py HOST PID
PID is the instrument's process, whose parser thread shows when the READ? waits.
"""
import os
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import thread_states  # noqa: E402

try:
    import pyvisa
    import pyvisa_py  # noqa: F401  (the pure-Python backend must be there)
except ImportError as error:
    print("VISA packages missing: %s" % error)
    sys.exit(3)

PID = int(sys.argv[2])

manager = pyvisa.ResourceManager("@py")
instrument = manager.open_resource("TCPIP::%s::inst0::INSTR" % sys.argv[1])
instrument.read_termination = "\n"
instrument.write_termination = "\n"
instrument.timeout = 10000


def state_after(command, expected):
    """The remote state once the control messages of command have been handled: they act
    after the command has returned, in the control handler's thread, so the state is read
    until it is the expected one (for 20 s at most; then the last one read)."""
    instrument.write(command)
    deadline = time.monotonic() + 20
    state = instrument.query("SYST:COMM:RLST?")
    while state != expected and time.monotonic() < deadline:
        time.sleep(0.05)
        state = instrument.query("SYST:COMM:RLST?")
    return state


instrument.write("*CLS")
for command, expected in (("SYST:REM", "REM"), ("SYST:RWL", "RWL"), ("SYST:LOC", "LOC"),
                          ("SYST:COMM:RLST RWL", "RWL"), ("SYST:COMM:RLST REM", "REM"),
                          ("SYST:COMM:RLST LOC", "LOC")):
    print("%s %s" % (command, state_after(command, expected)))
instrument.write("SYST:COMM:RLST FOO")
print(instrument.query("SYST:ERR?"))
print(instrument.query("PROG:STEP1:LEV 1;:SYST:ERR?"))

# A device clear while READ? waits for its trigger, a Digital2 edge that nothing gives, ends
# it with -410 (READ? refuses a bus trigger, which no message could bring while it holds the
# parser). The clear is sent once the wait is seen under way in the parser's thread (any
# earlier wait of that thread is over: the source is set before READ? is sent). The
# measurement wait looks for its end every few milliseconds: a timed condition wait, where the
# idle parser sleeps in a plain futex wait or in ppoll.
instrument.query("TRIG:ACQ:SOUR DIGITAL2;*OPC?")
instrument.write("READ?")
if thread_states.seen(PID, thread_states.named(PID, "ZO4882Parser"),
                      thread_states.in_timed_condition_wait):
    instrument.clear()
    print(instrument.query("SYST:ERR?").split(",")[0])
else:
    print("READ? never seen waiting in the parser's thread")
print(instrument.query("*OPC?"))
instrument.close()
manager.close()
