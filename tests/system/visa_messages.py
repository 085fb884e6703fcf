"""The VISA library's socket resource sending program messages to the instrument's raw port:
each argument after the port is one message; the answers of queries are printed, one a line.
Exit status 3 (with the reason) when the VISA packages are missing.
    visa_messages.py HOST PORT MESSAGE...
"""
import sys

try:
    import pyvisa
    import pyvisa_py  # noqa: F401  (the pure-Python backend must be there)
except ImportError as error:
    print("VISA packages missing: %s" % error)
    sys.exit(3)

host, port = sys.argv[1], sys.argv[2]
manager = pyvisa.ResourceManager("@py")
instrument = manager.open_resource("TCPIP::%s::%s::SOCKET" % (host, port))
instrument.read_termination = "\n"
instrument.write_termination = "\n"
instrument.timeout = 5000
for message in sys.argv[3:]:
    if message.endswith("?"):
        print(instrument.query(message))
    else:
        instrument.write(message)
instrument.close()
manager.close()
