"""The VISA library's socket resource fetches the panel's screen dump: HCOP:SDUM:DATA? read as
a definite-length block, written to OUT. Prints the block's header digit count, the payload's
length and the PNG's width and height, one line; then the error queue's first entry.
Exit status 3 (with the reason) when the VISA packages are missing.
    visa_screen_dump.py HOST PORT OUT
"""
import struct
import sys

try:
    import pyvisa
    import pyvisa_py  # noqa: F401  (the pure-Python backend must be there)
except ImportError as error:
    print("VISA packages missing: %s" % error)
    sys.exit(3)

host, port, out = sys.argv[1], sys.argv[2], sys.argv[3]
manager = pyvisa.ResourceManager("@py")
instrument = manager.open_resource("TCPIP::%s::%s::SOCKET" % (host, port))
instrument.read_termination = "\n"
instrument.write_termination = "\n"
instrument.timeout = 20000
instrument.write("*CLS")
instrument.write("HCOP:SDUM:DATA?")
# The block is read by its own length: its bytes may hold the line end anywhere.
head = instrument.read_bytes(2)
if head[:1] != b"#" or not head[1:2].isdigit():
    print("no block: %r" % head)
    sys.exit(1)
width = int(head[1:2])
length = int(instrument.read_bytes(width))
png = instrument.read_bytes(length)
if instrument.read_bytes(1) != b"\n":
    print("the block of %d bytes is not followed by the line end" % length)
    sys.exit(1)
with open(out, "wb") as f:
    f.write(png)
if png[:8] != b"\x89PNG\r\n\x1a\n" or png[12:16] != b"IHDR":
    print("not a PNG")
    sys.exit(1)
w, h = struct.unpack(">II", png[16:24])
print("#%d %d %dx%d" % (width, length, w, h))
print(instrument.query("SYST:ERR?"))
instrument.close()
manager.close()
