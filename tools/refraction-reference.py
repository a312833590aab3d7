#!/usr/bin/python3
"""Prints how far the air lifts the celestial pole and a star 3 degrees from it, as astropy works it
out, for the reference table in tests/sim/sky_refraction_test.cpp: a second implementation,
independent of Kelvane's code (astropy's AltAz and HADec frames with the pressure, temperature,
humidity 0.5 and 0.55 micrometres, against the same frames with no air).

The lift depends on the altitude only, so one moment serves every case; UT1 is taken as UTC and
astropy needs no IERS download.
"""
import warnings

import astropy.units as u
from astropy.coordinates import AltAz, EarthLocation, HADec, SkyCoord, angular_separation
from astropy.time import Time
from astropy.utils import iers

iers.conf.auto_download = False
iers.conf.iers_degraded_accuracy = "ignore"
warnings.simplefilter("ignore")

PRESSURE_HPA = 1010
TEMPERATURE_C = 10
MOMENT = Time("2026-12-15T21:00:00", scale="utc")
STAR_POLAR_DISTANCE_DEG = 3
STAR_HOUR_ANGLE_H = 3


def frames(latitude):
    site = EarthLocation(lat=latitude * u.deg, lon=0 * u.deg, height=0 * u.m)
    still = AltAz(location=site, obstime=MOMENT, pressure=0 * u.hPa)
    air = AltAz(location=site, obstime=MOMENT, pressure=PRESSURE_HPA * u.hPa,
                temperature=TEMPERATURE_C * u.deg_C, relative_humidity=0.5, obswl=0.55 * u.micron)
    return site, still, air


def lift_arcsec(direction, air):
    """The refracted direction's altitude less the unrefracted one's, and the whole move."""
    seen = direction.transform_to(air)
    move = angular_separation(seen.az, seen.alt, direction.az, direction.alt)
    return ((seen.alt - direction.alt).to(u.arcsec).value, move.to(u.arcsec).value)


for latitude in (20, -20, 45, -45, 65, -65):
    site, still, air = frames(latitude)
    pole = SkyCoord(alt=abs(latitude) * u.deg, az=(0 if latitude > 0 else 180) * u.deg, frame=still)
    pole_lift, _ = lift_arcsec(pole, air)
    declination = (90 - STAR_POLAR_DISTANCE_DEG) * (1 if latitude > 0 else -1)
    star = SkyCoord(ha=STAR_HOUR_ANGLE_H * u.hourangle, dec=declination * u.deg,
                    frame=HADec(location=site, obstime=MOMENT, pressure=0 * u.hPa)).transform_to(still)
    star_lift, star_move = lift_arcsec(star, air)
    print(f"{{{latitude:+d}, {pole_lift:.3f}, {star_move:.3f}}},  // star altitude lift {star_lift:.3f}")
