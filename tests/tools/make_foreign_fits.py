"""Writes FITS images the way other programs do, for the picture tool's tests.

usage: make_foreign_fits.py KIND FILE
  wcs       32-bit float image, 50 frequencies x 300 times, with WCS keywords:
            time axis in seconds from DATE-OBS 2026-12-15T12:30:00, 0.5 s a
            column; frequency axis from 100 MHz up in steps of 1 MHz, in Hz
  plain     16-bit integer image, 40 x 120, no keywords beyond the mandatory ones
  table     an empty primary HDU followed by a binary table: no image at all
and float images whose axes push the drawing to its limits:
  time-1e18             50 x 4, time axis from 1e18 s in steps of 128 s (the spacing of
                        doubles there), so a round step of the axis is finer than that
  time-1e-300           50 x 300, time axis from 0 in steps of 1e-300 s
  time-column-1e300     50 x 300, a table of times 1e300 * i and frequencies, with the date
                        and time of day
  freq-1e18             4 x 300, frequency axis from 1e18 MHz in steps of 128 MHz
  nonfinite             50 x 300, pixels NaN, +-Inf and +-3e38; a table whose last time is
                        Inf and whose frequencies hold a NaN
"""
import sys

import numpy as np
from astropy.io import fits


def ramp(rows=50, columns=300):
    """Float pixels, row + column."""
    return np.add.outer(np.arange(rows), np.arange(columns)).astype(np.float32)


def wcs_image(time, frequency, pixels=None, frequency_unit="Hz"):
    """An image (the ramp unless given) with linear axes (reference value, step) in s and Hz."""
    hdu = fits.PrimaryHDU(ramp() if pixels is None else pixels)
    h = hdu.header
    h["DATE-OBS"] = "2026-12-15T12:30:00"
    h["CTYPE1"], h["CUNIT1"], h["CRPIX1"], h["CRVAL1"], h["CDELT1"] = "TIME", "s", 1.0, *time
    h["CTYPE2"], h["CUNIT2"], h["CRPIX2"], h["CRVAL2"], h["CDELT2"] = "FREQ", frequency_unit, 1.0, *frequency
    return hdu


def with_axis_table(pixels, times, frequencies):
    """An image followed by this station's kind of table: one row of column times and row frequencies."""
    hdu = fits.PrimaryHDU(pixels)
    hdu.header["DATE-OBS"] = "2026-12-15"
    hdu.header["TIME-OBS"] = "12:30:00"
    table = fits.BinTableHDU.from_columns([
        fits.Column(name="TIME", format=f"{len(times)}D", array=[times]),
        fits.Column(name="FREQUENCY", format=f"{len(frequencies)}D", array=[frequencies]),
    ])
    return fits.HDUList([hdu, table])


def main(kind, path):
    if kind == "time-1e18":
        wcs_image((1e18, 128.0), (1e8, 1e6), ramp(columns=4)).writeto(path)
    elif kind == "time-1e-300":
        wcs_image((0.0, 1e-300), (1e8, 1e6)).writeto(path)
    elif kind == "freq-1e18":
        wcs_image((0.0, 0.5), (1e18, 128.0), ramp(rows=4), "MHz").writeto(path)
    elif kind == "time-column-1e300":
        with_axis_table(ramp(), 1e300 * np.arange(300), 45.0 + np.arange(50)).writeto(path)
    elif kind == "nonfinite":
        pixels = ramp()
        pixels[0, :4] = [np.nan, np.inf, -np.inf, 3e38]
        pixels[1, 0] = -3e38
        times = 0.5 * np.arange(300)
        times[-1] = np.inf
        frequencies = 45.0 + np.arange(50)
        frequencies[10] = np.nan
        with_axis_table(pixels, times, frequencies).writeto(path)
    elif kind == "wcs":
        hdu = wcs_image((0.0, 0.5), (1.0e8, 1.0e6))
        hdu.header["INSTRUME"] = "OTHER"
        hdu.writeto(path)
    elif kind == "plain":
        fits.PrimaryHDU(np.arange(40 * 120, dtype=np.int16).reshape(40, 120)).writeto(path)
    elif kind == "table":
        table = fits.BinTableHDU.from_columns([fits.Column(name="X", format="D", array=np.arange(3.0))])
        fits.HDUList([fits.PrimaryHDU(), table]).writeto(path)
    else:
        sys.exit(f"unknown kind {kind}")


if __name__ == "__main__":
    main(sys.argv[1], sys.argv[2])
