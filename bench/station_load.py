#!/usr/bin/python3
"""Station load: the built station against the receiver simulator, headless.

Makes a station folder in a temporary directory with a generated frequency
program of the given channel count and sweep rate, starts mervane-rxsim and
mervane (QT_QPA_PLATFORM=offscreen), waits for the measurement to run, lets it
run for the given time, then ends the station with SIGTERM (an orderly
shutdown that writes the last FITS file). Prints the station's CPU share while
measuring, its resident memory, and the sweeps the simulator sent against the
sweeps found in the FITS files.

    bench/station_load.py --bin build/release/bin --channels 200 --sweeps 4
    bench/station_load.py --bin build/release/bin --channels 240 --sweeps 12

Run by hand on a quiet machine; not part of the test suite.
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


def cpu_seconds(pid):
    with open("/proc/%d/stat" % pid) as f:
        fields = f.read().rsplit(")", 1)[1].split()
    return (int(fields[11]) + int(fields[12])) / os.sysconf("SC_CLK_TCK")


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


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    parser.add_argument("--bin", required=True, help="folder with mervane and mervane-rxsim")
    parser.add_argument("--channels", type=int, default=200)
    parser.add_argument("--sweeps", type=int, default=4, help="sweeps per second")
    parser.add_argument("--seconds", type=float, default=120, help="measuring time")
    parser.add_argument("--filetime", type=int, default=30, help="seconds per FITS file")
    args = parser.parse_args()
    binaries = os.path.abspath(args.bin)

    with tempfile.TemporaryDirectory(prefix="mervane-load-") as folder:
        for sub in ("data", "log", "lightcurves", "overview"):
            os.mkdir(os.path.join(folder, sub))
        link = os.path.join(folder, "rx")
        with open(os.path.join(folder, "mervane.cfg"), "w") as f:
            f.write(STATION_FILE.format(link=link, filetime=args.filetime))
        with open(os.path.join(folder, "FRQ00001.CFG"), "w") as f:
            f.write(frequency_program(args.channels, args.sweeps))
        samples = os.path.join(folder, "samples.txt")

        simulator = subprocess.Popen(
            [os.path.join(binaries, "mervane-rxsim"), "--link", link, "--channels", str(args.channels),
             "--sweeps-per-second", str(args.sweeps), "--record-samples", samples],
            stdout=subprocess.DEVNULL)
        station = None
        try:
            wait_for(lambda: os.path.exists(link), 10, "the simulator's link")
            environment = dict(os.environ, QT_QPA_PLATFORM="offscreen")
            station = subprocess.Popen([os.path.join(binaries, "mervane")], cwd=folder, env=environment,
                                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
            # Autostart begins at the next full minute after the load.
            wait_for(lambda: host_log_has(folder, "$HST:Continous measurement"), 150, "the measurement")
            cpu_start, wall_start = cpu_seconds(station.pid), time.monotonic()
            time.sleep(args.seconds)
            cpu_share = (cpu_seconds(station.pid) - cpu_start) / (time.monotonic() - wall_start)
            resident = memory_kib(station.pid, "VmRSS")
            peak = memory_kib(station.pid, "VmHWM")
            station.send_signal(signal.SIGTERM)
            station.wait(timeout=30)
        finally:
            if station is not None and station.poll() is None:
                station.kill()
            simulator.send_signal(signal.SIGTERM)
            simulator.wait(timeout=10)

        sent = sweeps_sent(samples)
        stored, files = sweeps_in_files(folder)
        missing = missing_sweeps(sent, stored)
        print("channels %d, %d sweeps/s (%d samples/s), %.0f s measuring"
              % (args.channels, args.sweeps, args.channels * args.sweeps, args.seconds))
        print("station CPU share: %.1f %% of one core" % (100.0 * cpu_share))
        print("station resident memory: %.1f MiB (peak %.1f MiB)" % (resident / 1024.0, peak / 1024.0))
        print("sweeps sent: %d, sweeps in %d FITS files: %d" % (len(sent), files, len(stored)))
        print("sent sweeps in no file: %d %s" % (len(missing), missing[:20]))


if __name__ == "__main__":
    main()
