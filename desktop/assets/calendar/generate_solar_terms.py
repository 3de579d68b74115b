#!/usr/bin/python3
"""Writes solar-terms.txt: the date of each of the 24 solar terms, 1900-2100, in China Standard Time.

A solar term begins when the Sun's apparent geocentric ecliptic longitude (true equinox of date)
reaches a multiple of 15 degrees. The Sun's apparent right ascension and declination come from
PyEphem (Debian package python3-ephem; VSOP87 and its own Delta T); they are turned into ecliptic
longitude with the true obliquity of date (IAU 1980 mean obliquity plus the main nutation terms,
Meeus, Astronomical Algorithms, ch. 22). Each crossing is solved to about a second, then moved to
UTC+8, the time the Chinese calendar is reckoned in (also before 1929, as published tables do).

Only needed to regenerate the table; the program reads the table:
    /usr/bin/python3 generate_solar_terms.py > solar-terms.txt
Crossings within a few minutes of midnight depend on the last seconds of the model and of
Delta T; they are listed in the file's header so anyone comparing with a published table knows
where to look first.
"""

import math
import sys

import ephem

FIRST_YEAR = 1900
LAST_YEAR = 2100
NEAR_MIDNIGHT_S = 180
NAMES = ["小寒", "大寒", "立春", "雨水", "惊蛰", "春分", "清明", "谷雨", "立夏", "小满", "芒种", "夏至",
         "小暑", "大暑", "立秋", "处暑", "白露", "秋分", "寒露", "霜降", "立冬", "小雪", "大雪", "冬至"]


def true_obliquity(d):
    """True obliquity of the ecliptic in radians at ephem date d."""
    t = (float(d) + 2415020.0 - 2451545.0) / 36525.0  # ephem dates count days from 1899-12-31 12:00
    arcsec = 84381.448 - 46.8150 * t - 0.00059 * t * t + 0.001813 * t * t * t
    omega = math.radians(125.04452 - 1934.136261 * t)
    sun = math.radians(280.4665 + 36000.7698 * t)
    moon = math.radians(218.3165 + 481267.8813 * t)
    arcsec += 9.20 * math.cos(omega) + 0.57 * math.cos(2 * sun) + 0.10 * math.cos(2 * moon) - 0.09 * math.cos(
        2 * omega)
    return math.radians(arcsec / 3600.0)


def sun_longitude(d):
    """Apparent geocentric ecliptic longitude of the Sun in degrees, [0, 360)."""
    sun = ephem.Sun()
    sun.compute(ephem.Date(d), epoch=ephem.Date(d))
    ra, dec = float(sun.g_ra), float(sun.g_dec)
    eps = true_obliquity(d)
    lon = math.atan2(math.sin(ra) * math.cos(eps) + math.tan(dec) * math.sin(eps), math.cos(ra))
    return math.degrees(lon) % 360.0


def crossing(target, guess):
    """The ephem date near guess at which the Sun's longitude is target degrees."""
    d = guess
    for _ in range(50):
        diff = (target - sun_longitude(d) + 540.0) % 360.0 - 180.0
        step = diff / 0.9856  # days: the Sun moves about 0.9856 degrees a day
        d += step
        if abs(step) < 1e-6:
            break
    return d


def main():
    rows = []
    near = []
    for year in range(FIRST_YEAR, LAST_YEAR + 1):
        days = []
        for index in range(24):
            month = index // 2 + 1
            target = (285 + 15 * index) % 360  # 小寒 at 285 degrees
            guess = float(ephem.Date((year, month, 6 if index % 2 == 0 else 21)))
            when = crossing(target, guess) + 8.0 / 24.0  # UTC+8
            y, m, dd, hh, mm, ss = ephem.Date(when).tuple()
            day = int(dd)
            if (y, m) != (year, month):
                sys.exit(f"{year} {NAMES[index]}: crossing fell in {y}-{m}")
            seconds = (hh * 60 + mm) * 60 + ss
            if seconds < NEAR_MIDNIGHT_S or seconds > 86400 - NEAR_MIDNIGHT_S:
                near.append(f"{y:04d}-{m:02d}-{day:02d} {int(hh):02d}:{int(mm):02d}:{int(ss):02d} {NAMES[index]}")
            days.append(day)
        rows.append(f"{year} " + " ".join(f"{d:02d}" for d in days))

    print("# Dates of the 24 solar terms, China Standard Time (UTC+8), computed by generate_solar_terms.py.")
    print("# One line a year: the year, then the day of the month of each term in calendar order,")
    print("# two a month: " + " ".join(NAMES) + ".")
    print(f"# Within {NEAR_MIDNIGHT_S} s of midnight (the date could go either way):")
    for line in near:
        print("#   " + line)
    for row in rows:
        print(row)


if __name__ == "__main__":
    main()
