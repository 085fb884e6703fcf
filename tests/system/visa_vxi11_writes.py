"""The VISA library's VXI-11 resource writing long messages. One longer than the input (4096
bytes) goes out in device_writes of the link's receive size, the second is refused, and the
library reports an I/O error and sends nothing more of it; the next write is a message of its
own. A write of 1000 short lines (29 kB), each piece cutting a line somewhere, is taken whole
and every line runs. Prints one line a check; exit status 3 (with the reason) when the VISA
packages are missing.
    visa_vxi11_writes.py HOST
"""
import sys

try:
    import pyvisa
    import pyvisa_py  # noqa: F401  (the pure-Python backend must be there)
    from pyvisa import constants
except ImportError as error:
    print("VISA packages missing: %s" % error)
    sys.exit(3)

manager = pyvisa.ResourceManager("@py")
instrument = manager.open_resource("TCPIP::%s::inst0::INSTR" % sys.argv[1])
instrument.read_termination = "\n"
instrument.write_termination = "\n"
instrument.timeout = 30000


def refused(message):
    """Writes the message; how the library ended it."""
    try:
        instrument.write(message)
    except pyvisa.errors.VisaIOError as error:
        return "refused" if error.error_code == constants.StatusCode.error_io else str(error)
    return "taken"


# The refusal's -363 is queued in its message's place, behind these.
instrument.query("*CLS;*ESE 0;*OPC?")
print(refused("*ESE 1;" + " " * 9000 + ";*ESE 2"))
instrument.write("*ESE 32")
print(instrument.query("*ESE?"))
print(instrument.query("SYST:ERR?").split(",")[0])
print(instrument.query("SYST:ERR?").split(",")[0])

instrument.write("OUTP ON")
print(instrument.query("*OPC?;:OUTP?"))
print(refused("CURR 1;" + " " * 9000 + ";CURR 2"))
instrument.write("OUTP OFF")
print(instrument.query("*OPC?;:OUTP?"))
print(instrument.query("SYST:ERR?").split(",")[0])

instrument.write("*CLS")
print(refused("\n".join("SOUR:CURR:LEV:IMM:AMPL %.3f" % (i / 1000) for i in range(1, 1001))))
print(float(instrument.query("SOUR:CURR?")))
print(instrument.query("SYST:ERR?").split(",")[0])
instrument.close()
manager.close()
