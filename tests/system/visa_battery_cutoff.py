"""A battery test through the VISA library's socket resource, on a simulated cell that the test
has set up on the board (0.5 Ah, discharged much faster than real time): constant current 2 A
with a voltage cut-off at 11 V, the load on, an acquisition of 1000 records 10 ms apart drained
with DATA:R? while it runs. The discharge must end by itself at the cut-off: the load goes off
without a command, no protection is reported, the records show the voltage falling to the
cut-off under 2 A and the current gone after it. Prints "cut off at <V> V after <s> s".
Exit status 3 (with the reason) when the VISA packages are missing.
    visa_battery_cutoff.py HOST PORT
"""
import sys
import time

try:
    import pyvisa
    import pyvisa_py  # noqa: F401  (the pure-Python backend must be there)
except ImportError as error:
    print("VISA packages missing: %s" % error)
    sys.exit(3)

POINTS = 1000
INTERVAL = 0.01
CUTOFF = 11.0  # V
CURRENT = 2.0  # A


def fail(text):
    print(text)
    sys.exit(1)


host, port = sys.argv[1], sys.argv[2]
manager = pyvisa.ResourceManager("@py")
load = manager.open_resource("TCPIP::%s::%s::SOCKET" % (host, port))
load.read_termination = "\n"
load.write_termination = "\n"
load.timeout = 20000
load.write("*CLS;:ABOR;:FUNC CC;:CURR:RANG HIGH;:CURR %g" % CURRENT)
load.write("OUTP:CUTO:VOLT %g;VOLT:STAT ON" % CUTOFF)
load.write("DATA:BSIZ 65536;FORM ETIM,VOLT,CURR")
load.write("TRIG:ACQ:SOUR IMM;COUN %d;INT:STAT ON;TIME %g;:SENS:APER %g"
           % (POINTS, INTERVAL, INTERVAL / 2))
load.write("OUTP ON")
load.write("INIT:ACQ")

records = []
ended = None
deadline = time.monotonic() + 60
while len(records) < POINTS and time.monotonic() < deadline:
    if ended is None and load.query("OUTP?") == "0":
        ended = len(records)
    if int(load.query("DATA:POIN?")) == 0:
        time.sleep(0.05)
        continue
    values = [float(v) for v in load.query("DATA:R? 300").split(",")]
    if len(values) % 3:
        fail("a block of %d values" % len(values))
    records += [values[i:i + 3] for i in range(0, len(values), 3)]
questionable = int(load.query("STAT:QUES?"))
state = load.query("OUTP?;:OUTP:CUTO:VOLT:STAT?")
errors = load.query("SYST:ERR?")
load.write("ABOR;:OUTP:CUTO:VOLT:STAT OFF")
load.close()
manager.close()

if not errors.startswith("+0,"):
    fail("error queue: %s" % errors)
if ended is None or state != "0;1":
    fail("the load did not go off by itself (OUTP?;VOLT:STAT? %s)" % state)
if questionable & 0x12FA:
    fail("a protection was reported: STAT:QUES? %d" % questionable)
if len(records) != POINTS:
    fail("%d records" % len(records))
sinking = [r for r in records if r[2] > CURRENT / 2]
resting = records[len(sinking):]
if not sinking or not resting or any(r[2] > 0.01 for r in resting):
    fail("%d records under load, then %d not all without current" % (len(sinking), len(resting)))
volts = [r[1] for r in sinking]
if volts[0] - volts[-1] < 0.5 or any(b > a + 1e-3 for a, b in zip(volts, volts[1:])):
    fail("the voltage under load did not fall steadily: %g V to %g V" % (volts[0], volts[-1]))
# The board checks its cut-offs once a link cycle, so the last record may lie a little below.
if not CUTOFF - 0.15 <= volts[-1] <= CUTOFF + 0.05:
    fail("the last record under load is at %g V, not near the cut-off" % volts[-1])
print("cut off at %.3f V after %.2f s" % (volts[-1], sinking[-1][0]))
