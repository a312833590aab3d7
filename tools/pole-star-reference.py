#!/usr/bin/python3
"""Prints the pole stars' hour angles and polar distances as astropy works them out, for the
reference table in tests/sim/sky_truth_test.cpp: a second implementation, independent of
Kelvane's code (astropy's own chain of frames ICRS -> TETE and its apparent sidereal time).

UT1 is taken as UTC, as Kelvane does; astropy then needs no IERS download.
"""
import warnings

import astropy.units as u
from astropy.coordinates import TETE, Distance, SkyCoord
from astropy.time import Time
from astropy.utils import iers

iers.conf.auto_download = False
iers.conf.iers_degraded_accuracy = "ignore"
warnings.simplefilter("ignore")

# The same catalogue places as data/polar-stars.txt: Polaris from Hipparcos, sigma Octantis from
# the new Hipparcos reduction. Parallax and radial velocity are left out, as the table has none.
STARS = {
    "polaris": SkyCoord(ra="02h31m49.09s", dec="+89d15m50.8s", pm_ra_cosdec=44.48 * u.mas / u.yr,
                        pm_dec=-11.85 * u.mas / u.yr, distance=Distance(parallax=1e-6 * u.mas),
                        radial_velocity=0 * u.km / u.s, obstime=Time("J2000")),
    "sigma_oct": SkyCoord(ra="21h08m46.83929s", dec="-88d57m23.3966s", pm_ra_cosdec=25.96 * u.mas / u.yr,
                          pm_dec=5.02 * u.mas / u.yr, distance=Distance(parallax=1e-6 * u.mas),
                          radial_velocity=0 * u.km / u.s, obstime=Time("J2000")),
}

CASES = [
    ("polaris", 52.1, 4.3, "2026-12-15T21:00:00"),
    ("polaris", 52.0, 0.0, "2026-03-20T03:30:00"),
    ("polaris", 35.7, -139.7, "2031-07-01T12:00:00"),
    ("polaris", 64.1, -21.9, "2020-01-01T00:00:00"),
    ("sigma_oct", -33.9, 18.4, "2026-12-15T21:00:00"),
    ("sigma_oct", -45.0, 170.5, "2028-06-30T10:15:00"),
]

for name, lat, lon, when in CASES:
    t = Time(when, scale="utc")
    t.delta_ut1_utc = 0
    star = STARS[name].apply_space_motion(new_obstime=t)
    apparent = star.transform_to(TETE(obstime=t))
    last = t.sidereal_time("apparent", longitude=lon * u.deg)
    hour_angle = (last - apparent.ra).wrap_at(24 * u.hourangle).hour
    dec = apparent.dec.deg
    distance = (90 - dec if lat >= 0 else 90 + dec) * 60
    print('{"%s", %.1f, %.1f, "%sZ", %.4f, %.7f},' % (name, lat, lon, when, distance, hour_angle))
