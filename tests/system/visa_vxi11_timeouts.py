"""The VISA library's VXI-11 resource with timeouts longer than the instrument's longest wait,
as test engineers set them for slow measurements: 120 s and none at all (the library sends
2^32-1 then). Every call works and queues no error. Prints, for each timeout, the identity, the
status byte, the identity after a device clear and the error queue's first entry. Exit status 3
(with the reason) when the VISA packages are missing.
    visa_vxi11_timeouts.py HOST
"""
import sys

try:
    import pyvisa
    import pyvisa_py  # noqa: F401  (the pure-Python backend must be there)
except ImportError as error:
    print("VISA packages missing: %s" % error)
    sys.exit(3)

manager = pyvisa.ResourceManager("@py")
for timeout in (120000, None):
    instrument = manager.open_resource("TCPIP::%s::inst0::INSTR" % sys.argv[1])
    instrument.read_termination = "\n"
    instrument.write_termination = "\n"
    instrument.timeout = timeout
    instrument.write("*CLS")
    print(instrument.query("*IDN?"))
    # The status byte is read out of band: wait until the parser has run the *CLS.
    instrument.query("*OPC?")
    print(instrument.read_stb())
    instrument.clear()
    print(instrument.query("*IDN?"))
    print(instrument.query("SYST:ERR?"))
    instrument.close()
manager.close()
