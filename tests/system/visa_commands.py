"""The VISA library's socket resource against the instrument's raw port: sends each line in
turn; the answer of a query (a line ending in "?") is printed, one a line.
Exit status 3 (with the reason) when the VISA packages are missing.
    visa_commands.py HOST PORT LINE...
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
for line in sys.argv[3:]:
    if line.endswith("?"):
        print(instrument.query(line))
    else:
        instrument.write(line)
instrument.close()
manager.close()
