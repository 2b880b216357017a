#!/usr/bin/env python3
"""Checks `to integer!` of dates written with a zone against Python's datetime
timestamps: every moment of the 32-bit range, in zones of whole and quarter hours
on both sides of the prime meridian, and the moments around 1970 where a zone east
of it puts the local date after the moment's universal date (a stored time below
0, which must round down, not toward zero).

Usage: zoned_epochs.py ZOL_BINARY [SEED]
"""
import datetime
import os
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "support"))
from findings import arguments, case_count  # noqa: E402
from run_cases import run_cases  # noqa: E402

UTC = datetime.timezone.utc
EPOCH = datetime.datetime(1970, 1, 1, tzinfo=UTC)


def zone_text(minutes):
    sign = "-" if minutes < 0 else "+"
    return f"{sign}{abs(minutes) // 60:02d}:{abs(minutes) % 60:02d}"


def zol_date(seconds, zone_minutes):
    """The moment as its local date and time in the zone, with the zone written."""
    zone = datetime.timezone(datetime.timedelta(minutes=zone_minutes))
    d = (EPOCH + datetime.timedelta(seconds=seconds)).astimezone(zone)
    text = f"{d.day}-{d.strftime('%b')}-{d.year}/{d.hour}:{d.minute:02d}:{d.second:02d}"
    return text + zone_text(zone_minutes) if zone_minutes else text


def main():
    zol, _, rng = arguments(67)
    moments = [(0, 0), (-1, 0), (-1, 540), (-1, -540), (0, 540), (-3600, 60), (-86399, 15 * 60 + 45),
               (-86400, 345), (-86401, 600), (-2**31, 600), (-2**31, -945), (2**31 - 1, 945),
               (2**31 - 1, -60), (-300, 330)]
    for _ in range(case_count(400)):
        zone = rng.randint(-63, 63) * 15
        near = rng.random() < 0.5
        seconds = rng.randint(-3 * 86400, 3 * 86400) if near else rng.randint(-2**31, 2**31 - 1)
        moments.append((seconds, zone))
    cases = [(f"to integer! {zol_date(seconds, zone)}", str(seconds)) for seconds, zone in moments]
    run_cases(zol, cases, lambda line, want: line == want)


if __name__ == "__main__":
    main()
