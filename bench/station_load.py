#!/usr/bin/python3
"""Station load: built stations against receiver simulators, side by side.

Makes one station folder per station in a temporary directory, each with a
generated frequency program of the given channel count and sweep rate and a
receiver simulator of its own, starts the stations (mervane under
QT_QPA_PLATFORM=offscreen, or mervaned), waits until every one measures, lets
them run for the given time, then ends them with SIGTERM (an orderly shutdown
that writes the last FITS file). Prints for each station and in total the CPU
share while measuring (from the scheduler's run time of all its threads), its
wake-ups per second, its resident memory, and the sweeps its simulator sent
against the sweeps found in its FITS files. Exits with status 1 when any sent
sweep is in no file.

    bench/station_load.py --bin build/release/bin --channels 200 --sweeps 4
    bench/station_load.py --bin build/release/bin --channels 240 --sweeps 12
    bench/station_load.py --bin build/release/bin --channels 240 --sweeps 12 \
        --program mervaned --stations 16 --cpus 0,1 --pictures --filetime 60

--cpus keeps the stations (not the simulators) on the given processors, as
on a small station PC. Run by hand on a quiet machine; not part of the test
suite.
"""
import argparse
import glob
import os
import signal
import subprocess
import sys
import tempfile
import time

from astropy.io import fits

STATION_FILE = """[rxcomport]={link}
[frqfile]=FRQ00001.CFG
[instrument]=LOAD
[origin]=Mervane_load_bench
[clocksource]=1
[filetime]={filetime}
[fitsenable]=1
[mmode]=3
[datapath]=data/
[logpath]=log/
[lcpath]=lightcurves/
[ovspath]=overview/
[autostart]=1
[quicklook]={quicklook}
"""


def frequency_program(channels, sweeps):
    lines = [
        "[number_of_measurements_per_sweep]=%d" % channels,
        "[number_of_sweeps_per_second]=%d" % sweeps,
        "[external_lo]=0.0",
        "[on_line_testpoint_number]=%d" % (channels // 2),
    ]
    step = (870.0 - 45.0) / max(channels - 1, 1)
    marked = {1: sweeps, channels // 2: 1, channels: 1}
    for k in range(1, channels + 1):
        lines.append("[%04d]=%.3f,%d" % (k, 45.0 + (k - 1) * step, marked.get(k, 0)))
    return "\n".join(lines) + "\n"


def run_time_and_switches(pid):
    """Scheduler run time in seconds and context switches, summed over the threads of `pid`."""
    seconds, switches = 0.0, 0
    for task in glob.glob("/proc/%d/task/*" % pid):
        try:
            with open(os.path.join(task, "schedstat")) as f:
                seconds += int(f.read().split()[0]) / 1e9
            with open(os.path.join(task, "status")) as f:
                for line in f:
                    if line.startswith(("voluntary_ctxt_switches:", "nonvoluntary_ctxt_switches:")):
                        switches += int(line.split()[1])
        except (FileNotFoundError, ProcessLookupError):
            pass  # a thread that ended meanwhile
    return seconds, switches


def memory_kib(pid, key):
    with open("/proc/%d/status" % pid) as f:
        for line in f:
            if line.startswith(key + ":"):
                return int(line.split()[1])
    return 0


def wait_for(predicate, seconds, what):
    deadline = time.monotonic() + seconds
    while time.monotonic() < deadline:
        if predicate():
            return
        time.sleep(0.2)
    sys.exit("station_load: gave up waiting for " + what)


def host_log_has(folder, text):
    for name in glob.glob(os.path.join(folder, "log", "LOG_*.txt")):
        with open(name, errors="replace") as f:
            if text in f.read():
                return True
    return False


# The FITS writer overwrites the first sweep positions with housekeeping
# values; sweeps are compared on the positions after them.
HOUSEKEEPING = 8


def sweeps_sent(samples_file):
    """The display bytes (raw value / 4, low 8 bits) of every sweep sent, in order."""
    sweeps = {}
    with open(samples_file) as f:
        for line in f:
            if not line.endswith("\n"):
                break  # the line the simulator is writing now
            sweep, position, value = (int(x) for x in line.split())
            sweeps.setdefault(sweep, {})[position] = (value // 4) & 0xFF
    return [tuple(s.get(p, -1) for p in range(HOUSEKEEPING, max(s) + 1)) for _, s in sorted(sweeps.items())]


def sweeps_in_files(folder):
    """The display bytes of every sweep in the FITS files, in order, and the number of files."""
    sweeps = []
    files = sorted(glob.glob(os.path.join(folder, "data", "*.fit")))
    for name in files:
        with fits.open(name) as hdus:
            image = hdus[0].data  # rows: sweep positions, last first; columns: sweeps
        channels = image.shape[0]
        for column in range(image.shape[1]):
            sweeps.append(tuple(int(image[channels - 1 - p, column]) for p in range(HOUSEKEEPING, channels)))
    return sweeps, len(files)


def missing_sweeps(sent, stored):
    """Numbers of the sent sweeps whose values are in no file (a sweep cut short at either end counts too)."""
    index = {}
    for number, sweep in enumerate(sent):
        index.setdefault(sweep, number)
    found = {index[sweep] for sweep in stored if sweep in index}
    return [n for n in range(len(sent)) if n not in found]


class Station:
    """One station folder with its simulator and station program."""

    def __init__(self, root, number, args, binaries):
        self.folder = os.path.join(root, "station%02d" % number)
        os.mkdir(self.folder)
        for sub in ("data", "log", "lightcurves", "overview"):
            os.mkdir(os.path.join(self.folder, sub))
        link = os.path.join(self.folder, "rx")
        with open(os.path.join(self.folder, "mervane.cfg"), "w") as f:
            f.write(STATION_FILE.format(link=link, filetime=args.filetime, quicklook=int(args.pictures)))
        with open(os.path.join(self.folder, "FRQ00001.CFG"), "w") as f:
            f.write(frequency_program(args.channels, args.sweeps))
        self.samples = os.path.join(self.folder, "samples.txt")
        self.simulator = subprocess.Popen(
            [os.path.join(binaries, "mervane-rxsim"), "--link", link, "--channels", str(args.channels),
             "--sweeps-per-second", str(args.sweeps), "--record-samples", self.samples],
            stdout=subprocess.DEVNULL)
        self.program = None
        wait_for(lambda: os.path.exists(link), 10, "the simulator's link")
        cpus = [int(c) for c in args.cpus.split(",")] if args.cpus else None
        self.program = subprocess.Popen([os.path.join(binaries, args.program)], cwd=self.folder,
                                        env=dict(os.environ, QT_QPA_PLATFORM="offscreen"),
                                        stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
                                        preexec_fn=(lambda: os.sched_setaffinity(0, cpus)) if cpus else None)

    def measuring(self):
        return host_log_has(self.folder, "$HST:Continous measurement")

    def sweeps_sent_so_far(self):
        return len(sweeps_sent(self.samples))

    def stop(self):
        if self.program is not None and self.program.poll() is None:
            self.program.send_signal(signal.SIGTERM)
            try:
                self.program.wait(timeout=60)
            except subprocess.TimeoutExpired:
                self.program.kill()
        self.simulator.send_signal(signal.SIGTERM)
        self.simulator.wait(timeout=10)

    def missing(self, judged):
        """The sweeps sent, stored, the files, and the first `judged` sent sweeps that are in no file."""
        sent = sweeps_sent(self.samples)
        stored, files = sweeps_in_files(self.folder)
        return sent, stored, files, [n for n in missing_sweeps(sent, stored) if n < judged]


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    parser.add_argument("--bin", required=True, help="folder with the station programs and mervane-rxsim")
    parser.add_argument("--program", default="mervane", choices=("mervane", "mervaned"))
    parser.add_argument("--stations", type=int, default=1, help="stations side by side")
    parser.add_argument("--cpus", default="", help="processors the stations run on, e.g. 0,1")
    parser.add_argument("--channels", type=int, default=200)
    parser.add_argument("--sweeps", type=int, default=4, help="sweeps per second")
    parser.add_argument("--seconds", type=float, default=120, help="measuring time")
    parser.add_argument("--filetime", type=int, default=30, help="seconds per FITS file")
    parser.add_argument("--pictures", action="store_true", help="draw the quick-look picture of every file")
    args = parser.parse_args()
    binaries = os.path.abspath(args.bin)

    with tempfile.TemporaryDirectory(prefix="mervane-load-") as root:
        stations = []
        try:
            for number in range(args.stations):
                stations.append(Station(root, number, args, binaries))
            # Autostart begins at the next full minute after the load.
            wait_for(lambda: all(s.measuring() for s in stations), 150, "every measurement")
            start = [run_time_and_switches(s.program.pid) for s in stations]
            wall_start = time.monotonic()
            time.sleep(args.seconds)
            end = [run_time_and_switches(s.program.pid) for s in stations]
            wall = time.monotonic() - wall_start
            memory = [(memory_kib(s.program.pid, "VmRSS"), memory_kib(s.program.pid, "VmHWM")) for s in stations]
            judged = [max(s.sweeps_sent_so_far() - args.sweeps, 0) for s in stations]
        finally:
            for station in stations:
                station.stop()

        print("%d x %s, channels %d, %d sweeps/s (%d samples/s each), %.0f s measuring"
              % (args.stations, args.program, args.channels, args.sweeps, args.channels * args.sweeps, args.seconds))
        total_cpu, total_missing = 0.0, 0
        for number, station in enumerate(stations):
            cpu = 100.0 * (end[number][0] - start[number][0]) / wall
            wakeups = (end[number][1] - start[number][1]) / wall
            total_cpu += cpu
            sent, stored, files, missing = station.missing(judged[number])
            total_missing += len(missing)
            print("station %2d: CPU %.2f %% of one core, %.0f wake-ups/s, resident %.1f MiB (peak %.1f MiB), "
                  "sweeps sent %d (%d judged), in %d FITS files %d, judged in no file %d %s"
                  % (number, cpu, wakeups, memory[number][0] / 1024.0, memory[number][1] / 1024.0,
                     len(sent), judged[number], files, len(stored), len(missing), missing[:10]))
        print("total: CPU %.2f %% of one core, sent sweeps in no file: %d" % (total_cpu, total_missing))
        if total_missing:
            sys.exit(1)


if __name__ == "__main__":
    main()
