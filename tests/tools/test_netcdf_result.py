"""Tests of the NetCDF result (no2avk --netcdf) through its real clients, run by CTest.

    test_netcdf_result.py xarray NO2AVK DEMOGEN   the .nc, opened with xarray, against
                                                  the text result of the same directory
    test_netcdf_result.py rows NO2AVK DEMOGEN     time files in order, reversed, with
                                                  repeated and interleaved times, with 0
                                                  and 1 measurements: the time order, the
                                                  measurement numbers, the station
    test_netcdf_result.py cdo NO2AVK DEMOGEN      CDO reads every variable, silently
    test_netcdf_result.py ncdump NO2AVK DEMOGEN   the header: the attributes of every
                                                  variable and of the file, the storage

The working directory comes from the demo generator with exact tables: every kernel value
is a formula of the table, albedo, latitude and wavelength (tools/demogen_exact.hpp,
written out again below), so the expected kernels, the table chosen and the albedo are
computed here, not taken from the program. The time file is written here, and the time
order the file must have is computed here from the calendar.

Exit status 0 passed, 1 failed, 77 skipped (no xarray, no CDO, no ncdump). With
NO2AVK_REQUIRE_NETCDF_CLIENT set (CI), a missing client is a failure.
"""

import datetime
import math
import os
import re
import shlex
import shutil
import subprocess
import sys
import tempfile

SKIPPED = 77
LONGITUDE = 6.9
LATITUDE_IN, LATITUDE = 87.5, 84.99  # held inside the outermost table interval
WAVELENGTH = 440.0  # below 450 nm: the 380 nm albedo climatology
MONTH_STARTS = [1, 32, 60, 91, 121, 152, 182, 213, 244, 274, 305, 335]
PER_MEASUREMENT = ["avk", "year", "day_of_year", "twilight", "local_solar_time",
                   "surface_albedo", "solar_zenith_angle", "measurement"]

# The attributes of the file as doc/formats.md lists them ("NetCDF result"): every one the
# file has, and no other (with no --attribute, and no year the text prints as asterisks).
SITE = "latitude longitude station"
DOCUMENTED_ATTRIBUTES = {
    "": {"Conventions", "featureType", "title", "source", "history", "albedo_source",
         "time_file"},
    "time": {"_FillValue", "standard_name", "long_name", "units", "calendar", "axis", "comment"},
    "measurement": {"long_name", "comment", "coordinates"},
    "year": {"long_name", "coordinates"},
    "day_of_year": {"long_name", "units", "coordinates"},
    "avk": {"long_name", "units", "comment", "coordinates"},
    "twilight": {"flag_values", "flag_meanings", "long_name", "coordinates"},
    "local_solar_time": {"long_name", "units", "comment", "coordinates"},
    "surface_albedo": {"long_name", "units", "climatology_wavelength_nm", "comment",
                       "coordinates"},
    "solar_zenith_angle": {"standard_name", "long_name", "units", "comment", "coordinates"},
    "altitude": {"long_name", "units", "positive", "axis", "bounds"},
    "altitude_bnds": set(),
    "latitude": {"standard_name", "long_name", "units", "working_value", "comment"},
    "longitude": {"standard_name", "long_name", "units"},
    "wavelength": {"standard_name", "long_name", "units"},
    "station": {"long_name", "cf_role", "_Encoding"},
}

failures = []


def check(condition, message):
    if not condition:
        failures.append(message)
        print(f"FAILED: {message}")


def skip(reason):
    if os.environ.get("NO2AVK_REQUIRE_NETCDF_CLIENT"):
        print(f"FAILED: {reason}, and NO2AVK_REQUIRE_NETCDF_CLIENT is set")
        return 1
    print(f"SKIP: {reason}")
    return SKIPPED


def exact_kernel(table, level, albedo):
    """The kernel of level 1..60 of table 0 (sunrise) or 1 (sunset) at the run's site."""
    k, t = level, table
    base = 200000 + 11000 * k - 90 * k * k + 9000 * t
    per_albedo = 150000 - 2300 * k + 3100 * t
    per_degree = -300 + 11 * k + 40 * t
    per_nm = 170 - 5 * k - 30 * t
    millionths = (base + per_albedo * albedo + per_degree * LATITUDE
                  + per_nm * (WAVELENGTH - 450.0))
    return millionths / 1e6


def clamped_day(day):
    return min(max(float(math.trunc(day)), 15.0), 349.0)


def monthly_albedo(day):
    """The 380 nm map value of the month of the clamped day (common-year month starts)."""
    month = max(m + 1 for m in range(12) if MONTH_STARTS[m] <= clamped_day(day))
    return (500 + 613 * month) / 1e4


def local_solar_time(day):
    """Local apparent solar time by Spencer's equation of time on the clamped day."""
    gamma = 2.0 * math.pi * (clamped_day(day) - 1.0) / 365.0
    eot_minutes = 229.18 * (0.000075 + 0.001868 * math.cos(gamma) - 0.032077 * math.sin(gamma)
                            - 0.014615 * math.cos(2 * gamma) - 0.04089 * math.sin(2 * gamma))
    hour = (day - math.trunc(day)) * 24.0
    return hour + LONGITUDE / 15.0 + eot_minutes / 60.0


def noon_day(day_of_year, offset_hours):
    """A day of year with five decimals whose local solar time is noon + offset_hours."""
    gamma = 2.0 * math.pi * (day_of_year - 1.0) / 365.0
    eot_minutes = 229.18 * (0.000075 + 0.001868 * math.cos(gamma) - 0.032077 * math.sin(gamma)
                            - 0.014615 * math.cos(2 * gamma) - 0.04089 * math.sin(2 * gamma))
    hour = 12.0 + offset_hours - LONGITUDE / 15.0 - eot_minutes / 60.0
    return f"{day_of_year + hour / 24.0:.5f}"


def days_since_1970(year, day):
    """The measurement time as days since 1970-01-01 00:00 UT (proleptic Gregorian)."""
    import datetime
    new_year = (datetime.date(int(year), 1, 1) - datetime.date(1970, 1, 1)).days
    return new_year + float(day) - 1.0


def solar_position(year, day):
    """Solar zenith angle at the site and declination (degrees) by Meeus's low-precision
    solar coordinates (Astronomical Algorithms, ch. 25, and the equation of time of
    ch. 28, as in NOAA's solar calculator): independent of the program's Spencer series."""
    t_days = days_since_1970(year, day)
    T = (t_days + 2440587.5 - 2451545.0) / 36525.0
    rad = math.radians
    L0 = (280.46646 + T * (36000.76983 + T * 0.0003032)) % 360.0
    M = 357.52911 + T * (35999.05029 - 0.0001537 * T)
    e = 0.016708634 - T * (0.000042037 + 0.0000001267 * T)
    C = (math.sin(rad(M)) * (1.914602 - T * (0.004817 + 0.000014 * T))
         + math.sin(rad(2 * M)) * (0.019993 - 0.000101 * T) + math.sin(rad(3 * M)) * 0.000289)
    omega = 125.04 - 1934.136 * T
    apparent_longitude = L0 + C - 0.00569 - 0.00478 * math.sin(rad(omega))
    obliquity = (23.0 + (26.0 + (21.448 - T * (46.815 + T * (0.00059 - T * 0.001813))) / 60.0)
                 / 60.0 + 0.00256 * math.cos(rad(omega)))
    declination = math.asin(math.sin(rad(obliquity)) * math.sin(rad(apparent_longitude)))
    y = math.tan(rad(obliquity) / 2.0) ** 2
    eot_minutes = 4.0 * math.degrees(
        y * math.sin(rad(2 * L0)) - 2 * e * math.sin(rad(M))
        + 4 * e * y * math.sin(rad(M)) * math.cos(rad(2 * L0))
        - 0.5 * y * y * math.sin(rad(4 * L0)) - 1.25 * e * e * math.sin(rad(2 * M)))
    ut_minutes = (t_days - math.floor(t_days)) * 1440.0
    hour_angle = (ut_minutes + eot_minutes + 4.0 * LONGITUDE) / 4.0 - 180.0
    cos_zenith = (math.sin(rad(LATITUDE_IN)) * math.sin(declination)
                  + math.cos(rad(LATITUDE_IN)) * math.cos(declination)
                  * math.cos(rad(hour_angle)))
    return math.degrees(math.acos(cos_zenith)), math.degrees(declination)


def twilight_warning(pairs):
    """The warning a run gives on standard error for these times, worked out here."""
    outside = [i for i, (year, day) in enumerate(pairs)
               if not 75.0 <= solar_position(year, day)[0] <= 100.0]
    if 100 * len(outside) <= 5 * len(pairs):
        return ""
    def day_has_twilight(i):
        declination = solar_position(*pairs[i])[1]
        return (abs(LATITUDE_IN - declination) <= 100.0
                and 180.0 - abs(LATITUDE_IN + declination) >= 75.0)
    if any(day_has_twilight(i) for i in outside):
        cause = "; are the times in UT?"
    else:
        cause = ", which the sun does not reach at this site on those days (polar day or night)"
    line = outside[0] + 1
    return (f"no2avk: times.dat:{line}: warning: {len(outside)} of {len(pairs)} measurements "
            "are in daylight or at night (solar zenith angle < 75 or > 100 degrees), e.g. "
            f"line {line}: the kernels are for twilight{cause}\n")


def time_pairs():
    """(year, day) texts: days with five decimals, so that the text result shows them
    exactly; clamped days, days outside 1..366, a leap day, noon on both sides; years and
    days out of order."""
    pairs = [("2013", "20.25000"), ("2013", "45.75000"), ("2013", "100.50000"),
             ("2013", "200.33333"), ("2013", "300.99999"), ("2013", "5.25000"),
             ("2012", "0.50000"), ("2013", "367.25000"), ("2012", "60.50000"),
             ("2012", "366.50000"), ("1999", "365.99999"), ("1900", "60.50000"),
             ("2020", "1.00000")]
    for day in (43, 120, 200, 307):
        for offset in (-0.003, 0.003):
            pairs.append(("2013", noon_day(day, offset)))
    return pairs


def days_since_1970(year, day):
    """The time coordinate of a pair from the proleptic Gregorian calendar: the days from
    1970-01-01 to 1 January of the year the text result prints, plus the day as read - 1."""
    new_year = datetime.date(int(float(year)), 1, 1) - datetime.date(1970, 1, 1)
    return new_year.days + float(day) - 1.0


def expected_order(pairs):
    """The 1-based positions of the pairs in time order; equal times in file order (a
    stable sort)."""
    return [i + 1 for i in sorted(range(len(pairs)), key=lambda i: days_since_1970(*pairs[i]))]


def read_text_result(path):
    """The text result as the README shows it: year, day and the 60 kernel columns, plus
    the kernel fields as text for their rounding."""
    import numpy as np
    values = np.loadtxt(path, comments="%", encoding="latin-1", ndmin=2)
    with open(path, encoding="latin-1") as f:
        rows = [line.split() for line in f if not line.startswith("%")]
    return values, rows


def half_unit(field):
    """Half a unit in the last digit of an exponent(10.4) field such as 0.2345E+00."""
    exponent = int(field[-3:])
    return 0.5 * 10.0 ** (exponent - 4)


def make_workdir(work, demogen, pairs):
    subprocess.run([demogen, work, "--tables", "exact", "--latitude", str(LATITUDE_IN),
                    "--longitude", str(LONGITUDE), "--wavelength", str(WAVELENGTH),
                    "--time-file", "times.dat"], check=True, stdout=subprocess.DEVNULL)
    write_times(work, pairs)


def write_times(work, pairs):
    with open(os.path.join(work, "times.dat"), "w") as f:
        for year, day in pairs:
            f.write(f"{year} {day}\n")


def run(no2avk, work, pairs, *arguments, warning=None):
    """Runs no2avk on `pairs`, which must succeed and write nothing to standard error but
    the twilight warning they call for (worked out here), or, given, a `warning` before it
    (pairs None: `warning` anywhere)."""
    result = subprocess.run([no2avk, *arguments], cwd=work, capture_output=True, text=True)
    check(result.returncode == 0, f"no2avk {' '.join(arguments)} exited {result.returncode}: "
          f"{result.stderr}")
    if pairs is None:  # times beyond the calendar of this test: the warning alone
        check(warning in result.stderr, f"no2avk {' '.join(arguments)} wrote {result.stderr!r}")
        return
    expected = twilight_warning(pairs)
    if warning is None:
        check(result.stderr == expected,
              f"no2avk {' '.join(arguments)} wrote {result.stderr!r}, expected {expected!r}")
    else:
        first, _, rest = result.stderr.partition("\n")
        check(warning in first and rest == expected,
              f"no2avk {' '.join(arguments)} wrote {result.stderr!r}")


def check_against_text(ds, values, rows, label):
    """Every row of the .nc is the text result's line its measurement number names: the
    same year and day, the kernels to the text's rounding (and the float's)."""
    import numpy as np
    numbers = ds["measurement"].values
    check(sorted(numbers.tolist()) == list(range(1, len(rows) + 1)),
          f"{label}: measurement is not a permutation of 1..{len(rows)}: {numbers.tolist()}")
    kernels = ds["avk"].values.astype(float)
    for j, number in enumerate(numbers):
        line = int(number) - 1
        if not 0 <= line < len(rows):
            continue
        check(int(ds["year"].values[j]) == int(values[line, 0])
              and ds["day_of_year"].values[j] == values[line, 1],
              f"{label}: row {j} (measurement {number}) is not the text result's line")
        fields = rows[line][2:]
        worst = max(abs(kernels[j, k] - values[line, 2 + k])
                    - half_unit(fields[k]) - abs(values[line, 2 + k]) * 2.0**-23
                    for k in range(60))
        check(worst <= 0.0, f"{label}: row {j} kernels differ from text line {number}")
    return numbers


def test_xarray(no2avk, demogen, work):
    try:
        import numpy as np
        import xarray as xr
    except ImportError as error:
        return skip(f"no xarray for {sys.executable} ({error}; Debian: python3-xarray)")
    pairs = time_pairs()
    make_workdir(work, demogen, pairs)
    text_path = os.path.join(work, "no2_avk_output.dat")
    nc_path = os.path.join(work, "no2_avk_output.nc")
    run(no2avk, work, pairs)
    check(not os.path.exists(nc_path), "the text run wrote a .nc")
    with open(text_path, "rb") as f:
        text_bytes = f.read()
    run(no2avk, work, pairs, "--netcdf")
    with open(text_path, "rb") as f:
        check(f.read() == text_bytes, "the --netcdf run changed the text result")
    leftovers = [n for n in os.listdir(work) if n.startswith(".")]
    check(leftovers == [], f"temporary files left: {leftovers}")

    values, rows = read_text_result(text_path)
    n = len(pairs)
    ds = xr.open_dataset(nc_path)
    check(dict(ds.sizes) == {"time": n, "altitude": 60, "bnds": 2}, f"sizes {dict(ds.sizes)}")

    # The rows of the .nc in time order, each the measurement of the file it names.
    order = expected_order(pairs)
    numbers = check_against_text(ds, values, rows, "exact tables")
    check(numbers.tolist() == order, f"measurement {numbers.tolist()}, expected {order}")
    check(np.issubdtype(ds["measurement"].dtype, np.integer), "measurement is no integer")
    check(np.issubdtype(ds["year"].dtype, np.integer), f"year decodes to {ds['year'].dtype}")
    check(ds.indexes["time"].is_monotonic_increasing, "time is not in order")

    altitude = ds["altitude"]
    check(np.array_equal(altitude.values, np.arange(60) + 0.5), "altitude is not 0.5 .. 59.5")
    for name, value in (("units", "km"), ("positive", "up"), ("axis", "Z")):
        check(altitude.attrs.get(name) == value, f"altitude {name} is {altitude.attrs.get(name)}")
    check("standard_name" not in altitude.attrs, "altitude claims a standard name")
    check("surface" not in altitude.attrs.get("long_name", ""), "altitude claims the surface")
    bounds = ds[altitude.attrs["bounds"]].values
    check(np.array_equal(bounds, np.stack([np.arange(60), np.arange(60) + 1], axis=1)),
          "altitude bounds are not the 1-km layers")

    # Times: decoded by xarray, against the year and day of the text result's line of each
    # row, in whole microseconds (five decimals of a day are 864,000 us each).
    check(np.issubdtype(ds["time"].dtype, np.datetime64), f"time decodes to {ds['time'].dtype}")
    check(ds["time"].attrs.get("standard_name") == "time", "time has no standard_name")
    decoded = ds["time"].values.astype("datetime64[ns]")
    for j, number in enumerate(numbers):
        year, day = rows[number - 1][0], rows[number - 1][1]
        whole, decimals = day.split(".")
        steps = int(whole) * 100000 + int(decimals) - 100000
        expected = np.datetime64(f"{int(year):04d}-01-01", "us") + np.timedelta64(steps * 864, "ms")
        error_us = abs((decoded[j] - expected.astype("datetime64[ns]")) / np.timedelta64(1, "us"))
        check(error_us < 1.0, f"time {j}: {decoded[j]} for year {year} day {day}")

    # A slice of the time coordinate, as on any sorted series.
    epoch = datetime.datetime(1970, 1, 1)
    dates = [epoch + datetime.timedelta(days=days_since_1970(*pair)) for pair in pairs]
    in_2012_2013 = [d for d in dates if datetime.datetime(2012, 1, 1) <= d < datetime.datetime(2014, 1, 1)]
    try:
        selected = ds.avk.sel(time=slice("2012-01-01", "2013-12-31"))
        check(selected.sizes["time"] == len(in_2012_2013),
              f"sel(time=slice) gives {selected.sizes['time']}, expected {len(in_2012_2013)}")
    except (KeyError, ValueError) as error:
        check(False, f"sel(time=slice(...)) fails: {error!r}")

    avk = ds["avk"]
    check(avk.dims == ("time", "altitude"), f"avk dims {avk.dims}")
    check(avk.attrs.get("long_name") == "NO2 column averaging kernel", "avk long_name")
    check(avk.attrs.get("units") == "1", "avk units")
    kernels = avk.values.astype(float)
    twilight = ds["twilight"].values
    check(list(ds["twilight"].attrs.get("flag_values", [])) == [0, 1], "twilight flag_values")
    check(ds["twilight"].attrs.get("flag_meanings") == "sunrise sunset", "twilight flag_meanings")
    local = ds["local_solar_time"].values
    check(ds["local_solar_time"].attrs.get("comment", "").startswith("the local time of day"),
          "local_solar_time comment")
    albedo = ds["surface_albedo"].values
    for j, number in enumerate(numbers):
        i = number - 1
        day = float(pairs[i][1])
        # The table the program chose, read from its text result: the two tables differ by
        # far more than the rounding of the text fields.
        chosen = [t for t in (0, 1)
                  if abs(exact_kernel(t, 1, monthly_albedo(day)) - values[i, 2]) <= 1e-4]
        check(chosen == [int(twilight[j])], f"measurement {number}: twilight {twilight[j]}, "
              f"text result from table {chosen}")
        # The local time of day, which chose the table: less whole days, 0 .. 24 h.
        expected_local = local_solar_time(day) % 24.0
        check(abs(local[j] - expected_local) < 1e-4,
              f"measurement {number}: local solar time {local[j]}, expected {expected_local}")
        if abs(expected_local - 12.0) < 0.01:
            check(int(twilight[j]) == (0 if expected_local <= 12.0 else 1),
                  f"measurement {number} at local time {expected_local}: twilight {twilight[j]}")
        check(abs(albedo[j] - monthly_albedo(day)) < 1e-12,
              f"measurement {number}: albedo {albedo[j]}, expected {monthly_albedo(day)}")
        for k in range(60):
            exact = exact_kernel(int(twilight[j]), k + 1, albedo[j])
            check(abs(kernels[j, k] - exact) <= 1e-6 * abs(exact),
                  f"measurement {number} level {k + 1}: {kernels[j, k]}, expected {exact}")

    albedo_attrs = ds["surface_albedo"].attrs
    check("standard_name" not in albedo_attrs, "surface_albedo claims the broadband albedo")
    check(albedo_attrs.get("climatology_wavelength_nm") == 380.0,
          f"surface_albedo climatology_wavelength_nm {albedo_attrs.get('climatology_wavelength_nm')}")
    # The solar zenith angle at the site as written (87.5 N, not the working 84.99) and the
    # measurement's own time, within the accuracy of the program's series.
    zenith = ds["solar_zenith_angle"]
    check(zenith.dims == ("time",), f"solar_zenith_angle dims {zenith.dims}")
    check(zenith.attrs.get("standard_name") == "solar_zenith_angle",
          "solar_zenith_angle standard_name")
    check(zenith.attrs.get("units") == "degree", "solar_zenith_angle units")
    for j, number in enumerate(numbers):
        expected_zenith = solar_position(*pairs[number - 1])[0]
        check(abs(float(zenith.values[j]) - expected_zenith) < 0.2,
              f"measurement {number}: solar zenith angle {float(zenith.values[j])}, "
              f"expected {expected_zenith}")

    latitude, longitude = ds["latitude"], ds["longitude"]
    check(float(latitude) == LATITUDE_IN, f"latitude {float(latitude)}")
    check(latitude.attrs.get("working_value") == LATITUDE, "latitude working_value")
    check(latitude.attrs.get("units") == "degrees_north", "latitude units")
    check(float(longitude) == LONGITUDE and "working_value" not in longitude.attrs, "longitude")
    check(longitude.attrs.get("units") == "degrees_east", "longitude units")
    check(float(ds["wavelength"]) == WAVELENGTH and ds["wavelength"].attrs.get("units") == "nm",
          "wavelength")
    for name in PER_MEASUREMENT:
        check({"latitude", "longitude", "station"} <= set(ds[name].coords),
              f"{name} is not tied to the site and the station")
    station = os.path.basename(work)
    check(ds["station"].values.item() == station, f"station {ds['station'].values!r}")
    check(ds["station"].attrs.get("cf_role") == "timeseries_id", "station cf_role")
    attrs = ds.attrs
    check(attrs.get("Conventions") == "CF-1.8", f"Conventions {attrs.get('Conventions')}")
    check(attrs.get("featureType") == "timeSeries", f"featureType {attrs.get('featureType')}")
    check(attrs.get("title") == f"NO2 column averaging kernels at 440 nm, station {station} "
          f"(latitude 87.5, longitude 6.9)", f"title {attrs.get('title')}")
    check(attrs.get("source", "").startswith("no2avk "), f"source {attrs.get('source')}")
    check(attrs.get("history", "").endswith(" --netcdf"), f"history {attrs.get('history')}")
    check(attrs.get("time_file") == "times.dat", f"time_file {attrs.get('time_file')}")
    check("380 nm" in attrs.get("albedo_source", ""), f"albedo_source {attrs.get('albedo_source')}")
    ds.close()
    return 0


# Time files that the NetCDF result must put in time order: (label, pairs).
ROWS = [
    ("in order", [("2013", "1.25000"), ("2013", "1.75000"), ("2013", "2.25000"),
                  ("2014", "1.50000")]),
    ("reversed", [("2016", "1.50000"), ("2015", "200.25000"), ("2015", "100.75000"),
                  ("2014", "30.50000"), ("2013", "2.25000")]),
    # Two series in order, one within the other; a pair written three times; the same time
    # written two ways (day 366.0 of the common year 2013 is 1 January 2014 00:00).
    ("repeated and interleaved", [("2013", "10.50000"), ("2013", "30.50000"),
                                  ("2013", "20.50000"), ("2014", "1.00000"),
                                  ("2013", "40.50000"), ("2013", "20.50000"),
                                  ("2013", "366.00000"), ("2013", "20.50000"),
                                  ("2013", "25.50000"), ("2013", "5.50000")]),
    ("one measurement", [("2013", "100.50000")]),
    ("no measurement", []),
]


def test_rows(no2avk, demogen, work):
    try:
        import numpy as np
        import xarray as xr
    except ImportError as error:
        return skip(f"no xarray for {sys.executable} ({error}; Debian: python3-xarray)")
    make_workdir(work, demogen, [])
    nc_path = os.path.join(work, "no2_avk_output.nc")
    for label, pairs in ROWS:
        write_times(work, pairs)
        run(no2avk, work, pairs)
        run(no2avk, work, pairs, "--netcdf")
        ds = xr.open_dataset(nc_path)
        check(ds.sizes["time"] == len(pairs), f"{label}: {ds.sizes['time']} measurements")
        if pairs:
            values, rows = read_text_result(os.path.join(work, "no2_avk_output.dat"))
            numbers = check_against_text(ds, values, rows, label)
            check(numbers.tolist() == expected_order(pairs),
                  f"{label}: measurement {numbers.tolist()}, expected {expected_order(pairs)}")
        times = ds["time"].values
        check(bool(np.all(times[1:] >= times[:-1])), f"{label}: time is not in order")
        check(np.issubdtype(ds["year"].dtype, np.integer), f"{label}: year is {ds['year'].dtype}")
        if len(pairs) > 1:
            first, last = str(times[0])[:10], str(times[-1])[:10]
            check(ds.sel(time=slice(first, last)).sizes["time"] == len(pairs),
                  f"{label}: sel(time=slice({first}, {last})) misses measurements")
        check(ds["station"].values.item() == os.path.basename(work), f"{label}: station")
        ds.close()

    # A year the text prints as asterisks: the fill value, the year then floating point
    # (the time of the year 1,000,000 is beyond datetime64).
    write_times(work, [("2013", "100.50000"), ("1000000", "10.50000")])
    run(no2avk, work, None, "--netcdf", warning="1 measurements have years outside")
    with xr.open_dataset(nc_path, decode_times=False) as ds:
        years = ds["year"].values
        check(years[0] == 2013 and np.isnan(years[1]), f"unshown year: year {years}")

    # The station and attributes given; the station's name may be any UTF-8 text.
    write_times(work, ROWS[0][1])
    station = "Hohenpei\u00dfenberg 2"
    arguments = ["--netcdf", "--station", station, "--attribute",
                 "institution=Deutscher Wetterdienst", "--attribute", "title=My kernels",
                 "--attribute", "references=doi:10.0000/none", "--attribute", "comment=",
                 "--attribute", "acknowledgement=the station's staff"]
    run(no2avk, work, ROWS[0][1], *arguments)
    with xr.open_dataset(nc_path) as ds:
        # The history: the time of the run, then the command line as a shell reads it back.
        command = ds.attrs.get("history", "").split(" ", 1)[-1]
        check(shlex.split(command) == ["no2avk", *arguments], f"history {command!r}")
        check(ds["station"].values.item() == station, f"--station: {ds['station'].values!r}")
        for name, value in (("institution", "Deutscher Wetterdienst"), ("title", "My kernels"),
                            ("references", "doi:10.0000/none"), ("comment", "")):
            check(ds.attrs.get(name) == value, f"--attribute {name}: {ds.attrs.get(name)!r}")
        check(ds.attrs.get("Conventions") == "CF-1.8", "--attribute: Conventions")
        check(list(ds.attrs)[-4:] == ["institution", "references", "comment", "acknowledgement"],
              f"--attribute: the order of the attributes {list(ds.attrs)}")
    return 0


def netcdf_result_for(tool, no2avk, demogen, work):
    """The path of `tool` and the time pairs of a NetCDF result made in `work` for it to
    read; (None, None) when the tool is not installed."""
    path = shutil.which(tool)
    if path is None:
        return None, None
    pairs = time_pairs()
    make_workdir(work, demogen, pairs)
    run(no2avk, work, pairs, "--netcdf")
    return path, pairs


def test_cdo(no2avk, demogen, work):
    cdo, pairs = netcdf_result_for("cdo", no2avk, demogen, work)
    if cdo is None:
        return skip("no cdo (Debian: cdo)")
    info = subprocess.run([cdo, "-s", "sinfon", "no2_avk_output.nc"], cwd=work,
                          capture_output=True, text=True)
    check(info.returncode == 0 and info.stderr == "",
          f"cdo sinfon exited {info.returncode}: {info.stderr!r}")
    listed = set(re.findall(r": (\w+)\s*$", info.stdout, re.MULTILINE))
    check(set(PER_MEASUREMENT) <= listed,
          f"cdo sinfon lists {sorted(listed)}, not every per-measurement variable")
    check(f"time : {len(pairs)} steps" in info.stdout, f"cdo sinfon: {info.stdout}")

    table = subprocess.run([cdo, "-s", "outputtab,date,time,value", "no2_avk_output.nc"],
                           cwd=work, capture_output=True, text=True)
    check(table.returncode == 0 and table.stderr == "",
          f"cdo outputtab exited {table.returncode}: {table.stderr!r}")
    lines = [line.split() for line in table.stdout.splitlines()
             if line.strip() and not line.lstrip().startswith("#")]
    # One value per level of every variable and measurement, in time order.
    levels = 60 + len(PER_MEASUREMENT) - 1
    check(len(lines) == len(pairs) * levels,
          f"cdo outputtab gives {len(lines)} values, expected {len(pairs) * levels}")
    stamps = [line[0] + " " + line[1] for line in lines]
    check(stamps == sorted(stamps), "cdo outputtab: the dates are not in order")
    return 0


def header_attributes(header):
    """{variable: names of its attributes} from `ncdump -h`, "" for the global ones."""
    attributes = {}
    for variable, name in re.findall(r"^\t\t(\w*):(\w+) = ", header, re.MULTILINE):
        attributes.setdefault(variable, set()).add(name)
    for variable in re.findall(r"^\t\w+ (\w+)(?:\(.*\))? ;$", header, re.MULTILINE):
        attributes.setdefault(variable, set())
    return attributes


def test_ncdump(no2avk, demogen, work):
    ncdump, pairs = netcdf_result_for("ncdump", no2avk, demogen, work)
    if ncdump is None:
        return skip("no ncdump (Debian: netcdf-bin)")
    header = subprocess.run([ncdump, "-h", "no2_avk_output.nc"], cwd=work, check=True,
                            capture_output=True, text=True).stdout
    found = header_attributes(header)
    for variable in sorted(set(found) | set(DOCUMENTED_ATTRIBUTES)):
        check(found.get(variable) == DOCUMENTED_ATTRIBUTES.get(variable),
              f"ncdump -h: {variable or 'global'} has {sorted(found.get(variable, []))}, "
              f"documented {sorted(DOCUMENTED_ATTRIBUTES.get(variable, []))}")
    for variable in PER_MEASUREMENT:
        check(f'{variable}:coordinates = "{SITE}" ;' in header, f"{variable}: coordinates")

    storage = subprocess.run([ncdump, "-hs", "no2_avk_output.nc"], cwd=work, check=True,
                             capture_output=True, text=True).stdout
    for line in (f"time = {len(pairs)} ;", "altitude = 60 ;", "float avk(time, altitude) ;",
                 "byte twilight(time) ;", "int measurement(time) ;",
                 'time:units = "days since 1970-01-01 00:00:00" ;',
                 'time:calendar = "proleptic_gregorian" ;', ":Conventions = \"CF-1.8\" ;",
                 ':featureType = "timeSeries" ;', 'station:cf_role = "timeseries_id" ;',
                 f"avk:_ChunkSizes = {len(pairs)}, 1 ;", "avk:_Shuffle = \"true\" ;",
                 "avk:_DeflateLevel = 1 ;", 'twilight:flag_meanings = "sunrise sunset" ;',
                 "float solar_zenith_angle(time) ;",
                 'solar_zenith_angle:standard_name = "solar_zenith_angle" ;',
                 'solar_zenith_angle:units = "degree" ;'):
        check(line in storage, f"ncdump -hs shows no line '{line}'")
    return 0


def main():
    mode, no2avk, demogen = sys.argv[1:4]
    work = tempfile.mkdtemp(prefix="no2avk_netcdf_")
    try:
        tests = {"xarray": test_xarray, "rows": test_rows, "cdo": test_cdo, "ncdump": test_ncdump}
        status = tests[mode](no2avk, demogen, work)
    finally:
        shutil.rmtree(work, ignore_errors=True)
    if status == 0 and failures:
        print(f"{len(failures)} check(s) failed")
        return 1
    return status


if __name__ == "__main__":
    sys.exit(main())
