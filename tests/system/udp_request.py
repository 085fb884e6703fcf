"""A local client of the instrument's JSON-over-UDP request service: sends one datagram and
prints the reply as received. Exit status 1 when no reply came within two seconds.
    udp_request.py HOST PORT JSON
"""
import socket
import sys

host, port, request = sys.argv[1], int(sys.argv[2]), sys.argv[3]
with socket.socket(socket.AF_INET, socket.SOCK_DGRAM) as client:
    client.settimeout(2.0)
    client.sendto(request.encode("utf-8"), (host, port))
    try:
        reply, _ = client.recvfrom(65536)
    except socket.timeout:
        print("no reply")
        sys.exit(1)
sys.stdout.write(reply.decode("utf-8"))
