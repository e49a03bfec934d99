#!/usr/bin/python3
"""Status request cost: the station's CPU per request of /status.json.

Runs mervaned against the receiver simulator at the line's ceiling (200
channels, 4 sweeps a second: 800 channels a second at 1.25 ms each) with its
status page on, and measures the whole process's CPU (from the scheduler's
run time of all its threads) over a span without requests and over a span
with one client asking /status.json ten times a second. The difference,
divided by the requests answered, is the station's CPU per request:

    bench/status_request_cost.py --bin build/release/bin

Run by hand on a quiet machine; not part of the test suite.
"""
import argparse
import os
import threading
import time
import urllib.request

from status_page_load import free_port, recording_station, run_time_ms


def requests_at(url, rate, stop, answered, encodings):
    """Asks `url` `rate` times a second, each on a new connection, until `stop`."""
    period = 1.0 / rate
    next_at = time.monotonic()
    request = urllib.request.Request(url, headers={"Accept-Encoding": encodings} if encodings else {})
    while not stop.is_set():
        try:
            with urllib.request.urlopen(request, timeout=5) as answer:
                answer.read()
            answered[0] += 1
        except OSError:
            pass
        next_at += period
        stop.wait(max(0.0, next_at - time.monotonic()))


FILE_SECONDS = 30


def server_thread(pid):
    """The status server's thread of the station."""
    for tid in os.listdir("/proc/%d/task" % pid):
        with open("/proc/%d/task/%s/comm" % (pid, tid)) as f:
            if f.read().strip() == "status-server":
                return int(tid)
    raise SystemExit("the station runs no status server")


def station_cpu_ms(pid, seconds, url=None, rate=0, encodings=""):
    """CPU ms of the station and of its status server's thread over `seconds`, with a client asking `url` at
    `rate`; and the requests answered."""
    stop, answered = threading.Event(), [0]
    client = threading.Thread(target=requests_at, args=(url, rate, stop, answered, encodings)) if url else None
    if client:
        client.start()
        time.sleep(1)
    server = server_thread(pid)
    before, server_before, count_before = run_time_ms(pid), run_time_ms(pid, server), answered[0]
    time.sleep(seconds)
    spent, server_spent = run_time_ms(pid) - before, run_time_ms(pid, server) - server_before
    count = answered[0] - count_before
    stop.set()
    if client:
        client.join()
    return spent, server_spent, count


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    parser.add_argument("--bin", required=True, help="folder with mervaned and mervane-rxsim")
    parser.add_argument("--seconds", type=int, default=FILE_SECONDS,
                        help="span of each case, a multiple of %d" % FILE_SECONDS)
    parser.add_argument("--rate", type=float, default=10, help="requests a second")
    parser.add_argument("--rounds", type=int, default=3, help="spans without and with requests, in turn")
    parser.add_argument("--accept-encoding", default="",
                        help="what the client accepts, e.g. \"gzip, deflate, br\" as a browser says; default none")
    args = parser.parse_args()
    if args.seconds <= 0 or args.seconds % FILE_SECONDS:
        parser.error("--seconds must be a multiple of %d, the station's file time" % FILE_SECONDS)
    binaries = os.path.abspath(args.bin)
    channels, sweeps = 200, 4
    port = free_port()
    with recording_station(binaries, channels, sweeps, port) as station:
        url = "http://127.0.0.1:%d/status.json" % port
        quiet = asked = server = 0.0
        answered = 0
        for _ in range(args.rounds):
            quiet += station_cpu_ms(station.pid, args.seconds)[0]
            spent, server_spent, count = station_cpu_ms(station.pid, args.seconds, url, args.rate,
                                                        args.accept_encoding)
            asked += spent
            server += server_spent
            answered += count
    span = args.rounds * args.seconds * 1000.0
    print("%d channels, %d sweeps/s, %d rounds of %.0f s without and with %.0f requests/s, accepting %s" %
          (channels, sweeps, args.rounds, args.seconds, args.rate, args.accept_encoding or "no encoding"))
    print("recording alone        %6.3f %% of a core" % (100.0 * quiet / span))
    print("with requests          %6.3f %% of a core (%d answered)" % (100.0 * asked / span, answered))
    print("CPU per request        %6.3f ms" % ((asked - quiet) / max(1, answered)))
    print("  of it the server's   %6.3f ms" % (server / max(1, answered)))

if __name__ == "__main__":
    main()
