#!/usr/bin/python3
"""Writes data/polar-stars.txt: the stars around both celestial poles that the simulated sky shows.

Reads the Tycho-2 index of the Debian package astrometry-data-tycho2-10-19-littleendian with
python3-astrometry (both needed only to run this script, never to build). That index holds no
Polaris, so Polaris is added from its Hipparcos place; sigma Octantis, there without a proper
motion, is taken from Hipparcos too, so that both pole stars move as they do.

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

# The pole stars: J2000 place, proper motion in mas/yr, V. Polaris from Hipparcos (ESA 1997,
# HIP 11767); sigma Octantis from the new Hipparcos reduction (van Leeuwen 2007, HIP 104382).
POLARIS = ("02:31:49.09", "+89:15:50.8", 44.48, -11.85, 1.97)
SIGMA_OCTANTIS = ("21:08:46.83929", "-88:57:23.3966", 25.96, 5.02, 5.47)
# An index star this close to a Hipparcos pole star is that star.
SAME_STAR_DEGREES = 10 / 3600

HEADER = """\
# Stars within {cap} deg of either celestial pole, VT <= {faint}, for Kelvane's simulated sky.
# Source: Tycho-2 (Hog et al. 2000) as held in the astrometry.net index {index}
#   (Debian package astrometry-data-tycho2-10-19-littleendian): unit vectors (ICRS, epoch J2000)
#   and the tag-along column mag_vt. That index carries no proper motions (0 below) and no Polaris.
# Polaris: Hipparcos catalogue (ESA 1997), HIP 11767; sigma Octantis: Hipparcos new reduction
#   (van Leeuwen 2007), HIP 104382, in place of its index entry; both with proper motion and V.
# Made by tools/extract-polar-stars.py; {count} stars, sorted by magnitude.
# columns: ra_deg dec_deg pm_ra_cosdec_mas_per_yr pm_dec_mas_per_yr magnitude
"""


def sexagesimal(text, unit_degrees):
    sign = -1 if text.startswith("-") else 1
    parts = [float(p) for p in text.lstrip("+-").split(":")]
    return sign * unit_degrees * (parts[0] + parts[1] / 60 + parts[2] / 3600)


def same_place(a, b):
    cos_dec = np.cos(np.radians(b[1]))
    ra_apart = abs((a[0] - b[0] + 180) % 360 - 180) * cos_dec
    return ra_apart < SAME_STAR_DEGREES and abs(a[1] - b[1]) < SAME_STAR_DEGREES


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
    pole_stars = [(sexagesimal(ra, 15), sexagesimal(dec, 1), pm_ra, pm_dec, v)
                  for ra, dec, pm_ra, pm_dec, v in (POLARIS, SIGMA_OCTANTIS)]
    stars = [star for star in index_stars() if not any(same_place(star, pole) for pole in pole_stars)]
    stars += pole_stars
    stars.sort(key=lambda star: star[4])
    with open(output, "w") as out:
        out.write(HEADER.format(cap=CAP_DEGREES, faint=FAINTEST_VT, index=os.path.basename(INDEX),
                                count=len(stars)))
        for star in stars:
            out.write("%.6f %+.6f %.2f %.2f %.2f\n" % star)


if __name__ == "__main__":
    main()
