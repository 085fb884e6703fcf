"""Service requests through the VISA library's VXI-11 resource: four resources (links on
connections of their own) enable service-request events, then for 25 rounds each in turn
raises one (*ESE 1;*SRE 32;*OPC); every resource must see exactly one event per request, and
the raising one the request bit in its status byte. Exit status 3 (with the reason) when the
VISA packages are missing or their backend has no VXI-11 service-request events.
    visa_srq.py HOST
"""
import sys

try:
    import pyvisa
    import pyvisa_py  # noqa: F401  (the pure-Python backend must be there)
    from pyvisa import constants
except ImportError as error:
    print("VISA packages missing: %s" % error)
    sys.exit(3)

SRQ = constants.EventType.service_request
manager = pyvisa.ResourceManager("@py")
links = []
for _ in range(4):
    link = manager.open_resource("TCPIP::%s::inst0::INSTR" % sys.argv[1])
    link.read_termination = "\n"
    link.write_termination = "\n"
    link.timeout = 5000
    try:
        link.enable_event(SRQ, constants.EventMechanism.queue)
    except (pyvisa.errors.VisaIOError, NotImplementedError, AttributeError) as error:
        print("this pyvisa-py has no VXI-11 service-request events: %s" % error)
        sys.exit(3)
    links.append(link)

failures = []
for round_ in range(25):
    for n, link in enumerate(links):
        link.write("*CLS")
        link.query("*OPC?")
        link.write("*ESE 1;*SRE 32;*OPC")
        for m, other in enumerate(links):
            response = other.wait_on_event(SRQ, 5000, capture_timeout=True)
            if response.timed_out:
                failures.append("round %d, request of link %d: link %d got no event"
                                % (round_, n, m))
        stb = link.read_stb()
        if stb & 0x60 != 0x60:
            failures.append("round %d link %d: status byte %d" % (round_, n, stb))
        if failures:
            break
    if failures:
        break
for m, link in enumerate(links):
    if not link.wait_on_event(SRQ, 200, capture_timeout=True).timed_out:
        failures.append("link %d: an event too many" % m)
    link.write("*SRE 0;*CLS")
    link.close()
manager.close()
if failures:
    print("; ".join(failures[:5]))
    sys.exit(1)
