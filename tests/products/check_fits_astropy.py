"""Reads a spectrogram file written by the FITS writer test with astropy.

The test writes 12 channels x 5 columns at 4 sweeps per second (channel p at
45 + 10 p MHz), starting 2024-03-21 23:59:59.500, in mode '3'. Exits 0 when
astropy sees the expected image, header and table; prints what differs
otherwise.
"""
import sys

from astropy.io import fits


def main(path):
    problems = []

    def expect(what, actual, wanted):
        if actual != wanted:
            problems.append(f"{what}: {actual!r}, expected {wanted!r}")

    with fits.open(path) as hdus:
        hdus.verify("exception")
        image, table = hdus[0], hdus[1]
        expect("image shape", image.data.shape, (12, 5))
        expect("image type", str(image.data.dtype), "uint8")
        header = image.header
        expect("BUNIT", header["BUNIT"], "digits")
        expect("CRVAL1", header["CRVAL1"], 86399.0)
        expect("CDELT1", header["CDELT1"], 0.25)
        expect("TIME-OBS", header["TIME-OBS"], "23:59:59.500")
        expect("DATE-END", header["DATE-END"], "2024/03/22")
        expect("TIME-END", header["TIME-END"], "00:00:00")
        expect("table rows", len(table.data), 1)
        expect("TIME", list(table.data["TIME"][0]), [0.0, 0.25, 0.5, 0.75, 1.0])
        expect("FREQUENCY", list(table.data["FREQUENCY"][0]), [45.0 + 10.0 * p for p in range(11, -1, -1)])
        # First row is the last channel: position 11 of column j holds 16 j + 11.
        expect("first row", list(image.data[0]), [16 * j + 11 for j in range(5)])

    for problem in problems:
        print(problem)
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1]))
