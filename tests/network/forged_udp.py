#!/usr/bin/env python3
"""A LAN host that lies about its source: sends PAYLOAD to every destination port from each
SOURCE=DESTINATION pair, the socket bound to SOURCE (free-bind and transparent) whether or
not the host has that address. Errors of single sends are printed and passed over.
    forged_udp.py PAYLOAD PORT[,PORT...] SOURCE=DESTINATION [...]
Addresses may carry a scope ("fe80::2%peer0")."""
import socket
import sys

IP_FREEBIND, IP_TRANSPARENT = 15, 19
IPV6_FREEBIND, IPV6_TRANSPARENT = 78, 75

payload = sys.argv[1].encode("utf-8")
ports = [int(p) for p in sys.argv[2].split(",")]
sent = 0
for pair in sys.argv[3:]:
    source, destination = pair.split("=")
    family = socket.AF_INET6 if ":" in source else socket.AF_INET
    try:
        with socket.socket(family, socket.SOCK_DGRAM) as s:
            # Transparent as well: IPv4 routes a foreign source only for such a socket.
            if family == socket.AF_INET6:
                s.setsockopt(socket.IPPROTO_IPV6, IPV6_FREEBIND, 1)
                s.setsockopt(socket.IPPROTO_IPV6, IPV6_TRANSPARENT, 1)
            else:
                s.setsockopt(socket.IPPROTO_IP, IP_FREEBIND, 1)
                s.setsockopt(socket.IPPROTO_IP, IP_TRANSPARENT, 1)
            s.bind(socket.getaddrinfo(source, 0, family, socket.SOCK_DGRAM)[0][4])
            for port in ports:
                s.sendto(payload, socket.getaddrinfo(destination, port, family,
                                                     socket.SOCK_DGRAM)[0][4])
                sent += 1
    except OSError as error:
        print(f"{pair}: {error}")
print(f"sent {sent}")
