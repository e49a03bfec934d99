#!/usr/bin/python3
"""Status page load: what the status page costs the headless station.

Runs mervaned against the receiver simulator in a temporary station folder
(started by its time table), first without a status page, then with one,
and measures over each span the CPU of the station's main thread (the poll
loop that runs the main cycle and makes the report each second, from the
scheduler's run time) and of the whole process, and its resident memory:

  no page          [httpport] not set: no report is made
  page closed      [httpport] set, nobody asks
  page open        one browser's worth: the page, then /status.json every 2 s
                   and each new quick-look picture, as the page's script does
  20 clients       20 clients polling /status.json every second

    bench/status_page_load.py --bin build/release/bin --channels 200 --sweeps 4

Run by hand on a quiet machine; not part of the test suite.
"""
import argparse
import contextlib
import json
import os
import signal
import socket
import subprocess
import tempfile
import threading
import time
import urllib.request

from station_load import frequency_program, memory_kib, wait_for, host_log_has

STATION_FILE = """[rxcomport]={link}
[frqfile]=FRQ00001.CFG
[instrument]=LOAD
[origin]=Mervane_status_page_bench
[clocksource]=1
[filetime]=30
[fitsenable]=1
[datapath]=data/
[logpath]=log/
[lcpath]=lightcurves/
[ovspath]=overview/
{page}"""


def run_time_ms(pid, tid=None):
    """Time on a CPU from the scheduler, in ms: of one thread, or of the whole process."""
    path = "/proc/%d/task/%d/schedstat" % (pid, tid) if tid else None
    if path:
        with open(path) as f:
            return int(f.read().split()[0]) / 1e6
    return sum(run_time_ms(pid, int(t)) for t in os.listdir("/proc/%d/task" % pid))


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def get(url):
    with urllib.request.urlopen(url, timeout=5) as answer:
        return answer.read()


def poll(base, period, stop, page):
    """One client: /status.json every `period` s; a page also fetches itself and each new quick-look picture."""
    if page:
        get(base + "/")
    shown = None
    while not stop.is_set():
        started = time.monotonic()
        try:
            status = json.loads(get(base + "/status.json"))
            newest = status["pictures"]["quicklook"]
            if page and newest and newest != shown:
                get(base + "/pictures/" + newest)
                shown = newest
        except OSError:
            pass
        stop.wait(max(0.0, period - (time.monotonic() - started)))


def measure(pid, seconds):
    main0, all0, wall0 = run_time_ms(pid, pid), run_time_ms(pid), time.monotonic()
    time.sleep(seconds)
    wall = (time.monotonic() - wall0) * 1000.0
    return (100.0 * (run_time_ms(pid, pid) - main0) / wall, 100.0 * (run_time_ms(pid) - all0) / wall,
            memory_kib(pid, "VmRSS") / 1024.0)


def with_clients(pid, base, count, period, page, seconds):
    stop = threading.Event()
    clients = [threading.Thread(target=poll, args=(base, period, stop, page)) for _ in range(count)]
    for client in clients:
        client.start()
    time.sleep(2)  # all connected and polling
    figures = measure(pid, seconds)
    stop.set()
    for client in clients:
        client.join()
    return figures


@contextlib.contextmanager
def recording_station(binaries, channels, sweeps, port):
    """A station recording from the simulator in a temporary folder, with its page on `port` (or none): its process."""
    with tempfile.TemporaryDirectory(prefix="mervane-page-") as folder:
        for sub in ("data", "log", "lightcurves", "overview"):
            os.mkdir(os.path.join(folder, sub))
        link = os.path.join(folder, "rx")
        with open(os.path.join(folder, "mervane.cfg"), "w") as f:
            f.write(STATION_FILE.format(link=link, page="[httpport]=%d\n" % port if port else ""))
        with open(os.path.join(folder, "FRQ00001.CFG"), "w") as f:
            f.write(frequency_program(channels, sweeps))
        with open(os.path.join(folder, "scheduler.cfg"), "w") as f:
            f.write(time.strftime("%H:%M:%S,05,3\n", time.gmtime(time.time() + 8)))
        simulator = subprocess.Popen(
            [os.path.join(binaries, "mervane-rxsim"), "--link", link, "--channels", str(channels),
             "--sweeps-per-second", str(sweeps)], stdout=subprocess.DEVNULL)
        station = None
        try:
            wait_for(lambda: os.path.exists(link), 10, "the simulator's link")
            station = subprocess.Popen([os.path.join(binaries, "mervaned")], cwd=folder,
                                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
            wait_for(lambda: host_log_has(folder, "$HST:Continous measurement"), 60, "the measurement")
            time.sleep(5)
            yield station
            station.send_signal(signal.SIGTERM)
            station.wait(timeout=30)
        finally:
            if station is not None and station.poll() is None:
                station.kill()
            simulator.send_signal(signal.SIGTERM)
            simulator.wait(timeout=10)


def run_station(binaries, args, port):
    """Starts a station (with its page on `port`, or none), measures its cases, ends it; yields (case, figures)."""
    results = []
    with recording_station(binaries, args.channels, args.sweeps, port) as station:
        if not port:
            results.append(("no page", measure(station.pid, args.seconds)))
        else:
            base = "http://127.0.0.1:%d" % port
            results.append(("page closed", measure(station.pid, args.seconds)))
            results.append(("page open", with_clients(station.pid, base, 1, 2.0, True, args.seconds)))
            results.append(("20 clients, 1/s", with_clients(station.pid, base, 20, 1.0, False, args.seconds)))
    return results


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    parser.add_argument("--bin", required=True, help="folder with mervaned and mervane-rxsim")
    parser.add_argument("--channels", type=int, default=200)
    parser.add_argument("--sweeps", type=int, default=4, help="sweeps per second")
    parser.add_argument("--seconds", type=float, default=60, help="span of each case")
    args = parser.parse_args()
    binaries = os.path.abspath(args.bin)
    results = run_station(binaries, args, None) + run_station(binaries, args, free_port())
    print("channels %d, %d sweeps/s, %.0f s per case" % (args.channels, args.sweeps, args.seconds))
    print("%-18s %16s %16s %12s" % ("case", "main thread CPU", "station CPU", "resident"))
    for case, (main_thread, station, resident) in results:
        print("%-18s %14.2f %% %14.2f %% %8.1f MiB" % (case, main_thread, station, resident))


if __name__ == "__main__":
    main()
