#!/usr/bin/python3
"""Reads a spectrogram the station wrote and plots it with its background taken out.

    read_spectrogram.py FILE.fit [-o PICTURE.png]   the picture (default FILE_background.png)
    read_spectrogram.py FILE.fit --frequencies      the sky channels' frequencies in MHz, one a line

The frequencies and times come from the binary table that follows the image:
the header's axis keys (CTYPE2, CRVAL2, CDELT2) count channels, not MHz. The
start is DATE-OBS and TIME-OBS, written '2027/01/04' and '10:15:00.250'. The
image's last eight rows hold the receiver's housekeeping values, not the sky.
Needs Debian's python3-astropy, python3-numpy and python3-matplotlib.
"""
import argparse
import pathlib
import sys
import warnings

import numpy as np
from astropy.io import fits
from astropy.time import Time, TimeDelta
from astropy.utils.iers import IERSStaleWarning
from erfa import ErfaWarning

HOUSEKEEPING_ROWS = 8  # in a program of more than eight channels

def read_spectrogram(path):
    """The sky rows of the image, their frequencies (MHz), the columns' times (UTC) and the pixels' unit."""
    with fits.open(path) as hdus:
        header = hdus[0].header
        image = np.asarray(hdus[0].data, dtype=np.float32)
        table = hdus[1].data
        frequencies = np.atleast_1d(np.asarray(table["FREQUENCY"][0], dtype=float))  # one per image row
        seconds = np.atleast_1d(np.asarray(table["TIME"][0], dtype=float))  # from the start, one per column
    if image.ndim != 2 or image.shape != (len(frequencies), len(seconds)):
        raise ValueError(f"image {image.shape} does not match the table's {len(frequencies)} frequencies "
                         f"and {len(seconds)} times")
    # astropy wants the date as 2027-01-04; the time of day has its milliseconds.
    # A date beyond the installed leap-second table draws warnings that say
    # nothing about times within one file.
    with warnings.catch_warnings():
        warnings.simplefilter("ignore", ErfaWarning)
        warnings.simplefilter("ignore", IERSStaleWarning)
        start = Time(header["DATE-OBS"].replace("/", "-") + "T" + header["TIME-OBS"], scale="utc")
        times = (start + TimeDelta(seconds, format="sec")).datetime64.astype("datetime64[ms]")
    if len(frequencies) > HOUSEKEEPING_ROWS:
        image, frequencies = image[:-HOUSEKEEPING_ROWS], frequencies[:-HOUSEKEEPING_ROWS]
    return image, frequencies, times, header.get("BUNIT", "pixel value")

def without_background(image):
    """Each channel less its median over the file: what stands out of the quiet Sun."""
    return image - np.median(image, axis=1, keepdims=True)

def plot(image, frequencies, times, unit, title, picture):
    import matplotlib
    matplotlib.use("Agg")  # a file, no display
    import matplotlib.pyplot as plt

    order = np.argsort(frequencies)  # the rows run from the program's last channel to its first
    figure, axes = plt.subplots(figsize=(10, 5), layout="constrained")
    mesh = axes.pcolormesh(times, frequencies[order], image[order], shading="nearest", cmap="inferno")
    figure.colorbar(mesh, ax=axes, label=f"{unit} above the channel's median")
    axes.set_xlabel(f"Time (UTC) on {np.datetime_as_string(times[0], unit='D')}")
    axes.set_ylabel("Frequency (MHz)")
    axes.set_title(title)
    figure.savefig(picture, dpi=100)
    plt.close(figure)

def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("fits_file", type=pathlib.Path)
    parser.add_argument("-o", "--output", type=pathlib.Path, help="the picture to write")
    parser.add_argument("--frequencies", action="store_true", help="print the sky channels' frequencies")
    arguments = parser.parse_args()

    image, frequencies, times, unit = read_spectrogram(arguments.fits_file)
    if arguments.frequencies:
        print("\n".join(f"{f:.3f}" for f in frequencies))
        return 0
    picture = arguments.output or arguments.fits_file.with_name(arguments.fits_file.stem + "_background.png")
    plot(without_background(image), frequencies, times, unit, arguments.fits_file.name, picture)
    print(f"{arguments.fits_file.name}: {len(frequencies)} channels from {frequencies.min():.3f} to "
          f"{frequencies.max():.3f} MHz, {len(times)} sweeps from {times[0]} to {times[-1]} UTC; "
          f"{picture}")
    return 0

if __name__ == "__main__":
    sys.exit(main())
