"""A local sender that floods one of the instrument's UDP services (the JSON-over-UDP request
service, the portmapper): sends the datagram REQUEST_HEX (its bytes in hexadecimal) to HOST PORT
as fast as it can and reads no reply, until it is ended or SECONDS have passed (a bound that only
ends a forgotten flood). Prints "flooding" once the first datagram is out.
    udp_flood.py HOST PORT SECONDS REQUEST_HEX
"""
import socket
import sys
import time

host, port, seconds, request = sys.argv[1], int(sys.argv[2]), float(sys.argv[3]), sys.argv[4]
datagram = bytes.fromhex(request)
with socket.socket(socket.AF_INET, socket.SOCK_DGRAM) as flood:
    flood.sendto(datagram, (host, port))
    print("flooding", flush=True)
    end = time.monotonic() + seconds
    while time.monotonic() < end:
        for _ in range(1000):
            try:
                flood.sendto(datagram, (host, port))
            except OSError:
                pass
