"""Reads the spectrogram files of the end-to-end recording test with astropy.

Usage: check_recording.py CHANNELS SWEEPS_PER_SECOND FILE...
Each file must hold an 8-bit image of CHANNELS rows, the station's header
keys, and a one-row table whose TIME column steps by 1/SWEEPS_PER_SECOND and
whose FREQUENCY column lists the channels from the last to the first.
Exits 0 when all files pass; prints what differs otherwise.
"""
import sys

from astropy.io import fits

KEYS = ["DATE", "CONTENT", "ORIGIN", "TELESCOP", "INSTRUME", "OBJECT", "DATE-OBS", "TIME-OBS", "DATE-END",
        "TIME-END", "BZERO", "BSCALE", "BUNIT", "DATAMIN", "DATAMAX", "CRVAL1", "CRPIX1", "CTYPE1", "CDELT1",
        "CRVAL2", "CRPIX2", "CTYPE2", "CDELT2", "OBS_LAT", "OBS_LAC", "OBS_LON", "OBS_LOC", "OBS_ALT", "FRQFILE",
        "PWM_VAL"]


def check(path, channels, sweeps, problems):
    with fits.open(path) as hdus:
        image, table = hdus[0], hdus[1]
        rows, columns = image.data.shape
        if rows != channels or str(image.data.dtype) != "uint8":
            problems.append(f"{path}: image {image.data.shape} {image.data.dtype}")
        header = image.header
        present = [key for key in header if key in KEYS]
        if present != KEYS:
            problems.append(f"{path}: header keys {present}")
        if header["BUNIT"] != "digits" or header["CDELT1"] != 1.0 / sweeps:
            problems.append(f"{path}: BUNIT {header['BUNIT']!r} CDELT1 {header['CDELT1']}")
        times = list(table.data["TIME"][0])
        if times != [i / sweeps for i in range(columns)]:
            problems.append(f"{path}: TIME {times}")
        frequencies = list(table.data["FREQUENCY"][0])
        if len(frequencies) != channels or frequencies != sorted(frequencies, reverse=True):
            problems.append(f"{path}: FREQUENCY {frequencies}")


def main(arguments):
    channels, sweeps = int(arguments[0]), int(arguments[1])
    problems = []
    for path in arguments[2:]:
        check(path, channels, sweeps, problems)
    for problem in problems:
        print(problem)
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
