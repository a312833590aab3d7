#!/usr/bin/python3
"""Writes data/polar-stars.txt: the stars around both celestial poles that the simulated sky shows.

Reads the Tycho-2 index of the Debian package astrometry-data-tycho2-10-19-littleendian with
python3-astrometry (both needed only to run this script, never to build). That index holds no
Polaris, so Polaris is added from its Hipparcos place.

usage: tools/extract-polar-stars.py [output]   (default: data/polar-stars.txt beside this folder)
"""
import os
import sys

import numpy as np
from astrometry.libkd import spherematch
from astrometry.util.fits import fits_table

INDEX = "/usr/share/astrometry/index-tycho2-10.littleendian.fits"
TAG_ALONG_EXTENSION = 13
# A picture of 800 x 600 pixels at 60 arcsec per pixel with the pole in a corner reaches 16.7 deg.
CAP_DEGREES = 17.5
FAINTEST_VT = 9.5

# Hipparcos (ESA 1997, HIP 11767): J2000 place, proper motion in mas/yr, V.
POLARIS = ("02:31:49.09", "+89:15:50.8", 44.48, -11.85, 1.97)

HEADER = """\
# Stars within {cap} deg of either celestial pole, VT <= {faint}, for Kelvane's simulated sky.
# Source: Tycho-2 (Hog et al. 2000) as held in the astrometry.net index {index}
#   (Debian package astrometry-data-tycho2-10-19-littleendian): unit vectors (ICRS, epoch J2000)
#   and the tag-along column mag_vt. That index carries no proper motions (0 below) and no Polaris.
# Polaris: Hipparcos catalogue (ESA 1997), HIP 11767, with its proper motion and V magnitude.
# Made by tools/extract-polar-stars.py; {count} stars, sorted by magnitude.
# columns: ra_deg dec_deg pm_ra_cosdec_mas_per_yr pm_dec_mas_per_yr magnitude
"""


def sexagesimal(text, unit_degrees):
    sign = -1 if text.startswith("-") else 1
    parts = [float(p) for p in text.lstrip("+-").split(":")]
    return sign * unit_degrees * (parts[0] + parts[1] / 60 + parts[2] / 3600)


def index_stars():
    mags = fits_table(INDEX, ext=TAG_ALONG_EXTENSION).mag_vt
    tree = spherematch.tree_open(INDEX, "stars")
    xyz = tree.get_data(np.arange(len(mags), dtype=np.uint32))
    dec = np.degrees(np.arcsin(np.clip(xyz[:, 2], -1, 1)))
    ra = np.degrees(np.arctan2(xyz[:, 1], xyz[:, 0])) % 360
    keep = (np.abs(dec) >= 90 - CAP_DEGREES) & (mags <= FAINTEST_VT)
    return [(r, d, 0.0, 0.0, m) for r, d, m in zip(ra[keep], dec[keep], mags[keep])]


def main():
    here = os.path.dirname(os.path.abspath(__file__))
    output = sys.argv[1] if len(sys.argv) > 1 else os.path.join(here, "..", "data", "polar-stars.txt")
    ra, dec, pm_ra, pm_dec, v = POLARIS
    stars = index_stars() + [(sexagesimal(ra, 15), sexagesimal(dec, 1), pm_ra, pm_dec, v)]
    stars.sort(key=lambda star: star[4])
    with open(output, "w") as out:
        out.write(HEADER.format(cap=CAP_DEGREES, faint=FAINTEST_VT, index=os.path.basename(INDEX),
                                count=len(stars)))
        for star in stars:
            out.write("%.6f %+.6f %.2f %.2f %.2f\n" % star)


if __name__ == "__main__":
    main()
