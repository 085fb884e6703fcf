"""The VISA library's VXI-11 resource meeting a write the instrument refuses: a message longer
than the input (4096 bytes) goes out in device_writes of the link's receive size, the second is
refused, and the library reports an I/O error and sends nothing more of it. The next write is a
message of its own. Prints one line a check; exit status 3 (with the reason) when the VISA
packages are missing.
    visa_vxi11_refusal.py HOST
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
instrument.timeout = 10000


def refused(message):
    """Writes the message; how the library ended it."""
    try:
        instrument.write(message)
    except pyvisa.errors.VisaIOError as error:
        return "refused" if error.error_code == constants.StatusCode.error_io else str(error)
    return "taken"


# Run before the refusal's -363 is queued (which happens at once, in the connection's thread).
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
instrument.close()
manager.close()
