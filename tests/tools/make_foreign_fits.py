"""Writes FITS images the way other programs do, for the picture tool's tests.

usage: make_foreign_fits.py KIND FILE
  wcs       32-bit float image, 50 frequencies x 300 times, with WCS keywords:
            time axis in seconds from DATE-OBS 2026-12-15T12:30:00, 0.5 s a
            column; frequency axis from 100 MHz up in steps of 1 MHz, in Hz
  plain     16-bit integer image, 40 x 120, no keywords beyond the mandatory ones
  table     an empty primary HDU followed by a binary table: no image at all
"""
import sys

import numpy as np
from astropy.io import fits


def main(kind, path):
    if kind == "wcs":
        data = np.add.outer(np.arange(50), np.arange(300)).astype(np.float32)
        hdu = fits.PrimaryHDU(data)
        h = hdu.header
        h["DATE-OBS"] = "2026-12-15T12:30:00"
        h["INSTRUME"] = "OTHER"
        h["CTYPE1"], h["CUNIT1"], h["CRPIX1"], h["CRVAL1"], h["CDELT1"] = "TIME", "s", 1.0, 0.0, 0.5
        h["CTYPE2"], h["CUNIT2"], h["CRPIX2"], h["CRVAL2"], h["CDELT2"] = "FREQ", "Hz", 1.0, 1.0e8, 1.0e6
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
