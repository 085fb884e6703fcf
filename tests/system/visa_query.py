"""The VISA library's socket resource against the instrument's raw port: sends each query and
prints its answer, one a line. Exit status 3 (with the reason) when the VISA packages are
missing.
    visa_query.py HOST PORT QUERY...
"""
import sys

try:
    import pyvisa
    import pyvisa_py  # noqa: F401  (the pure-Python backend must be there)
except ImportError as error:
    print("VISA packages missing: %s" % error)
    sys.exit(3)

host, port, queries = sys.argv[1], sys.argv[2], sys.argv[3:]
manager = pyvisa.ResourceManager("@py")
instrument = manager.open_resource("TCPIP::%s::%s::SOCKET" % (host, port))
instrument.read_termination = "\n"
instrument.write_termination = "\n"
instrument.timeout = 5000
for query in queries:
    print(instrument.query(query))
instrument.close()
manager.close()
