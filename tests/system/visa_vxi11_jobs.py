"""Job clients of the VISA library's VXI-11 resource beside held ones: HELD resources stay
open; JOBS threads each open a resource, ask for the identity and close its connection without
destroy_link (as a client does that ends without closing its resource), ROUNDS times, and
open the next at once. Prints the rounds and the refusals; exit status 1 when a job's link was
refused or an identity was wrong, 3 (with the reason) when the VISA packages are missing.
    visa_vxi11_jobs.py HOST ROUNDS HELD JOBS
"""
import sys
import threading

try:
    import pyvisa
    import pyvisa_py  # noqa: F401  (the pure-Python backend must be there)
except ImportError as error:
    print("VISA packages missing: %s" % error)
    sys.exit(3)

host, rounds, held_count, job_count = sys.argv[1], int(sys.argv[2]), int(sys.argv[3]), \
    int(sys.argv[4])
resource = "TCPIP::%s::inst0::INSTR" % host
manager = pyvisa.ResourceManager("@py")


def opened():
    instrument = manager.open_resource(resource)
    instrument.read_termination = "\n"
    instrument.write_termination = "\n"
    instrument.timeout = 5000
    return instrument


def close_without_destroy(instrument):
    # The library's own close, with its destroy_link left out: only the connection ends.
    session = manager.visalib.sessions[instrument.session]
    session.interface.destroy_link = lambda link: None
    instrument.close()


held = [opened() for _ in range(held_count)]
identity = held[0].query("*IDN?") if held else None
failures = []
lock = threading.Lock()


def job(index):
    for round_ in range(rounds):
        try:
            instrument = opened()
        except Exception as error:  # the library raises a bare Exception for create_link's error
            with lock:
                failures.append("job %d round %d: %s" % (index, round_, error))
            continue
        answer = instrument.query("*IDN?")
        if answer.count(",") != 3 or (identity and answer != identity):
            with lock:
                failures.append("job %d round %d: identity %r" % (index, round_, answer))
        close_without_destroy(instrument)


jobs = [threading.Thread(target=job, args=(i,)) for i in range(job_count)]
for thread in jobs:
    thread.start()
for thread in jobs:
    thread.join()
for instrument in held:
    if instrument.query("*IDN?").count(",") != 3:
        failures.append("a held resource after the rounds")
    instrument.close()
manager.close()
print("%d rounds of %d jobs beside %d held: %d failed" % (rounds, job_count, held_count,
                                                          len(failures)))
for failure in failures[:10]:
    print(failure)
sys.exit(1 if failures else 0)
