"""The VISA library's VXI-11 resource writing 1000 short lines (29 kB) in one write: the library
sends them in device_writes of the link's receive size, each cutting a line somewhere. Prints
whether the write was taken, the level the last line set and the first error entry's code, one
a line; exit status 3 (with the reason) when the VISA packages are missing.
    visa_vxi11_lines.py HOST
"""
import sys

try:
    import pyvisa
    import pyvisa_py  # noqa: F401  (the pure-Python backend must be there)
except ImportError as error:
    print("VISA packages missing: %s" % error)
    sys.exit(3)

manager = pyvisa.ResourceManager("@py")
instrument = manager.open_resource("TCPIP::%s::inst0::INSTR" % sys.argv[1])
instrument.read_termination = "\n"
instrument.write_termination = ""
instrument.timeout = 30000
instrument.write("*CLS\n")
lines = "".join("SOUR:CURR:LEV:IMM:AMPL %.3f\n" % (i / 1000) for i in range(1, 1001))
try:
    instrument.write(lines)
    print("taken")
except pyvisa.errors.VisaIOError as error:
    print(error)
print(float(instrument.query("SOUR:CURR?\n")))
print(instrument.query("SYST:ERR?\n").split(",")[0])
instrument.close()
manager.close()
