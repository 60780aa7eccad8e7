"""kernels() against the program on the same inputs: the text result formatted here from
the format rules, the NetCDF result value for value, and the ways of giving times."""

import subprocess
from decimal import ROUND_HALF_EVEN, Decimal

import numpy as np
import pandas as pd
import pytest
import xarray as xr

import no2avk

# --- the text result's fields, written from their rules --------------------------------


def integer_field(value, width):
    text = str(value)
    return "*" * width if len(text) > width else text.rjust(width)


def fixed_field(value, width, decimals):
    text = str(Decimal(value).quantize(Decimal(1).scaleb(-decimals), rounding=ROUND_HALF_EVEN))
    if text.startswith("-") and Decimal(text) == 0:
        text = text[1:] if Decimal(value) == 0 else text
    return "*" * width if len(text) > width else text.rjust(width)


def exponent_field(value):
    """exponent(10.4): [-]0.dddd, the letter E, the exponent's sign and two digits (three
    digits take the letter's place); 0.1 <= mantissa < 1, the sign replacing the 0."""
    if value == 0:
        return "0.0000E+00"
    exact = Decimal(value)
    exponent = exact.adjusted() + 1  # 0.1 <= |exact| / 10**exponent < 1
    digits = (abs(exact).scaleb(4 - exponent)).quantize(Decimal(1), rounding=ROUND_HALF_EVEN)
    if digits == 10000:  # the rounding carried into a fifth digit
        digits, exponent = Decimal(1000), exponent + 1
    mantissa = f".{int(digits):04d}"
    mantissa = ("-" if value < 0 else "0") + mantissa
    sign = "-" if exponent < 0 else "+"
    if abs(exponent) <= 99:
        return f"{mantissa}E{sign}{abs(exponent):02d}"
    return f"{mantissa}{sign}{abs(exponent):03d}"


def is_tie(value):
    """True when a value lies exactly half-way between two four-digit mantissas, where
    either rounding is the format's."""
    exact = abs(Decimal(value))
    scaled = exact.scaleb(4 - (exact.adjusted() + 1))
    return scaled - scaled.to_integral_value(rounding="ROUND_FLOOR") == Decimal("0.5")


@pytest.mark.parametrize("value, field", [
    (0.12345, "0.1235E+00"), (1.0, "0.1000E+01"), (-0.12345, "-.1235E+00"),
    (0.0, "0.0000E+00"), (0.000032, "0.3200E-04"), (-0.0123456, "-.1235E-01"),
    (0.99996, "0.1000E+01"), (1.2345e-101, "0.1235-100")])
def test_the_formatter_writes_the_worked_examples(value, field):
    assert exponent_field(value) == field


def formatted_line(year, day, profile):
    return (integer_field(int(year), 6) + " " + fixed_field(day, 12, 5) + " " * 8
            + "".join(" " + exponent_field(v) for v in profile))


# --- runs of the program -----------------------------------------------------------------

SITES = {
    "alps, climatology": dict(options=[], latitude=45.8, longitude=6.9, wavelength=440.0,
                              albedo="climatology"),
    "south pole edge, fixed albedo": dict(
        options=["--latitude", "-88.5", "--longitude", "-180", "--wavelength", "510",
                 "--albedo-switch", "0", "--albedo", "0.3"],
        latitude=-88.5, longitude=-180.0, wavelength=510.0, albedo=0.3),
    "arctic, 494 nm maps": dict(
        options=["--latitude", "78.9", "--longitude", "11.9", "--wavelength", "470"],
        latitude=78.9, longitude=11.9, wavelength=470.0, albedo="climatology"),
}


def read_time_file(path):
    """The (year, day) pairs of a time file of one pair per line, as float() reads them."""
    pairs = [line.split()[:2] for line in path.read_text().splitlines() if line.strip()]
    return (np.array([float(y) for y, _ in pairs]), np.array([float(d) for _, d in pairs]))


@pytest.fixture(scope="module", params=list(SITES))
def site_run(request, make_workdir, run_program):
    site = SITES[request.param]
    directory = make_workdir("site", "--measurements", "3000", "--rng", "7", *site["options"])
    run_program(directory)
    return site, directory


def test_text_result_lines_are_the_kernels_formatted(site_run):
    site, directory = site_run
    years, days = read_time_file(directory / "meas_times.dat")
    result = no2avk.kernels(directory, site["latitude"], site["longitude"], site["wavelength"],
                            (years, days), albedo=site["albedo"])
    lines = (directory / "no2_avk_output.dat").read_bytes().decode("latin-1").split("\r\n")
    data_lines = lines[5:-1]
    assert len(data_lines) == result.sizes["time"] == 3000
    avk = result.avk.values
    for i, line in enumerate(data_lines):
        expected = formatted_line(years[i], days[i], avk[i])
        if line != expected:
            differing = [k for k in range(60)
                         if line[28 + 11 * k:38 + 11 * k] != expected[28 + 11 * k:38 + 11 * k]]
            assert line[:28] == expected[:28], f"line {i + 6}"
            assert all(is_tie(avk[i, k]) for k in differing), f"line {i + 6}, levels {differing}"


def test_netcdf_result_holds_the_kernels_values(site_run, run_netcdf):
    site, directory = site_run
    years, days = read_time_file(directory / "meas_times.dat")
    computed = no2avk.kernels(no2avk.Tables(directory), site["latitude"], site["longitude"],
                              site["wavelength"], (years, days), albedo=site["albedo"])
    with xr.open_dataset(run_netcdf(directory)) as sorted_by_time:
        # The file lists the measurements by time; measurement gives each its place among
        # the times given.
        written = sorted_by_time.sortby("measurement")
        np.testing.assert_array_equal(written.measurement, np.arange(1, 3001))
        assert computed.avk.dtype == np.float64
        np.testing.assert_array_equal(computed.avk.values.astype(np.float32), written.avk.values)
        np.testing.assert_array_equal(computed.solar_zenith_angle.values.astype(np.float32),
                                      written.solar_zenith_angle.values)
        assert computed.solar_zenith_angle.attrs == written.solar_zenith_angle.attrs
        fixed = site["albedo"] != "climatology"
        for name in ("twilight", "local_solar_time", "surface_albedo", "day_of_year", "year",
                     "time", "altitude", "altitude_bnds", "latitude", "longitude", "wavelength",
                     "measurement", "station"):
            np.testing.assert_array_equal(computed[name].values, written[name].values,
                                          err_msg=name)
            assert computed[name].dims == written[name].dims, name
            assert computed[name].dtype == written[name].dtype, name
            assert computed[name].attrs.keys() == written[name].attrs.keys(), name
            for key, value in written[name].attrs.items():
                if fixed and (name, key) == ("surface_albedo", "long_name"):
                    # Not from a control file: the albedo given to kernels().
                    value = "surface albedo from albedo= of no2avk.kernels()"
                np.testing.assert_equal(computed[name].attrs[key], value,
                                        err_msg=f"{name}.{key}")
        assert set(computed.coords) == set(written.coords)
        for key in ("Conventions", "featureType", "title"):
            assert computed.attrs[key] == written.attrs[key], key
        if fixed:
            assert f"= {site['albedo']} for every measurement" in computed.attrs["albedo_source"]
        else:
            assert computed.attrs["albedo_source"] == written.attrs["albedo_source"]


@pytest.mark.parametrize("unreduced", [False, True], ids=["local time of day", "unreduced"])
def test_both_table_choices_are_the_programs(make_workdir, program, run_program, run_netcdf,
                                             unreduced):
    help_text = subprocess.run([program, "--help"], capture_output=True, text=True).stdout
    if "--unreduced-local-time" not in help_text:
        pytest.skip("the program has no --unreduced-local-time")
    # Far from Greenwich the local solar time runs beyond 24 h (east) and below 0 h (west),
    # where the two choices differ.
    for longitude in ("172.5", "-165.0"):
        directory = make_workdir("choice", "--measurements", "1500", "--rng", "11",
                                 "--latitude", "-43.5", "--longitude", longitude)
        options = ["--unreduced-local-time"] if unreduced else []
        run_program(directory, *options)
        years, days = read_time_file(directory / "meas_times.dat")
        computed = no2avk.kernels(directory, -43.5, float(longitude), 440.0, (years, days),
                                  unreduced_local_time=unreduced)
        other = no2avk.kernels(directory, -43.5, float(longitude), 440.0, (years, days),
                               unreduced_local_time=not unreduced)
        assert np.any(computed.twilight.values != other.twilight.values)
        lines = (directory / "no2_avk_output.dat").read_bytes().decode("latin-1").split("\r\n")
        avk = computed.avk.values
        for i, line in enumerate(lines[5:-1]):
            expected = formatted_line(years[i], days[i], avk[i])
            assert line == expected or all(
                is_tie(avk[i, k]) for k in range(60)
                if line[28 + 11 * k:38 + 11 * k] != expected[28 + 11 * k:38 + 11 * k])
        with xr.open_dataset(run_netcdf(directory, *options)) as written:
            np.testing.assert_array_equal(computed.avk.values.astype(np.float32), written.avk)
            np.testing.assert_array_equal(computed.twilight, written.twilight)
            np.testing.assert_array_equal(computed.local_solar_time, written.local_solar_time)
            assert computed.local_solar_time.attrs == written.local_solar_time.attrs


def test_a_long_series_computed_on_several_threads_is_the_programs(make_workdir, run_netcdf):
    directory = make_workdir("long", "--measurements", "150000", "--rng", "3")
    years, days = read_time_file(directory / "meas_times.dat")
    computed = no2avk.kernels(directory, 45.8, 6.9, 440.0, (years, days))
    with xr.open_dataset(run_netcdf(directory)) as sorted_by_time:
        written = sorted_by_time.sortby("measurement")
        np.testing.assert_array_equal(computed.measurement, written.measurement)
        np.testing.assert_array_equal(computed.avk.values.astype(np.float32), written.avk)
        np.testing.assert_array_equal(computed.solar_zenith_angle.values.astype(np.float32),
                                      written.solar_zenith_angle)
        for name in ("twilight", "local_solar_time", "surface_albedo", "time"):
            np.testing.assert_array_equal(computed[name], written[name], err_msg=name)


def test_odd_times_of_a_time_file_are_the_programs(make_workdir, run_program, run_netcdf):
    """Years with a fraction (kept for the calendar, shown truncated), days before 15 and
    after 349 (clamped), below 1 and beyond the year, and repeats, as the time file gives
    them."""
    directory = make_workdir("odd", "--measurements", "1")
    pairs = [(2013.75, 100.5), (2012.999, 59.5), (1999.5, 366.9), (2013.0, -0.25),
             (2013.0, 400.5), (2013.0, 5.25), (2013.0, 360.75), (2013.75, 100.5),
             (1800.5, 200.25), (2016.0, 60.0)]
    (directory / "meas_times.dat").write_text("".join(f"{y!r} {d!r}\n" for y, d in pairs))
    run_program(directory)
    years = np.array([y for y, _ in pairs])
    days = np.array([d for _, d in pairs])
    computed = no2avk.kernels(directory, 45.8, 6.9, 440.0, (years, days))
    lines = (directory / "no2_avk_output.dat").read_bytes().decode("latin-1").split("\r\n")
    expected = [formatted_line(years[i], days[i], computed.avk.values[i])
                for i in range(len(pairs))]
    assert lines[5:-1] == expected
    with xr.open_dataset(run_netcdf(directory)) as sorted_by_time:
        assert np.all(np.diff(sorted_by_time.time.values) >= np.timedelta64(0))
        written = sorted_by_time.sortby("measurement")
        for name in ("avk", "year", "day_of_year", "time", "twilight", "local_solar_time",
                     "surface_albedo", "solar_zenith_angle", "measurement"):
            values = computed[name].values
            stored_as_float = name in ("avk", "solar_zenith_angle")
            np.testing.assert_array_equal(
                values.astype(np.float32) if stored_as_float else values, written[name].values,
                err_msg=name)


# --- the ways of giving times ------------------------------------------------------------

@pytest.fixture(scope="module")
def tables(make_workdir):
    return no2avk.Tables(make_workdir("tables", "--measurements", "1"))


def dyadic_times():
    """Times whose day of year is exact in binary (whole minutes of 1/64 day), across the
    year, leap day and both twilights included."""
    years = np.repeat([2012.0, 2013.0], 200)
    days = 1.0 + np.arange(400) * 365.0 / 400.0
    days = np.floor(days) + (np.arange(400) % 64) / 64.0
    return years, days


def test_times_as_datetime64_and_as_year_and_day_agree(tables):
    years, days = dyadic_times()
    by_pair = no2avk.kernels(tables, 45.8, 6.9, 440.0, (years, days))
    instants = by_pair.time.values
    for times in (instants, pd.DatetimeIndex(instants), by_pair.time,
                  [str(t) for t in instants], list(pd.DatetimeIndex(instants).to_pydatetime()),
                  pd.DatetimeIndex(instants).tz_localize("UTC").tz_convert("Asia/Tokyo")):
        by_instant = no2avk.kernels(tables, 45.8, 6.9, 440.0, times)
        xr.testing.assert_identical(by_instant.assign_attrs(history=""),
                                    by_pair.assign_attrs(history=""))


def test_kernels_follow_the_order_of_the_times(tables):
    years, days = dyadic_times()
    forward = no2avk.kernels(tables, 45.8, 6.9, 440.0, (years, days))
    order = np.random.default_rng(5).permutation(days.size)
    shuffled = no2avk.kernels(tables, 45.8, 6.9, 440.0, (years[order], days[order]))
    np.testing.assert_array_equal(shuffled.avk.values, forward.avk.values[order])
    np.testing.assert_array_equal(shuffled.time.values, forward.time.values[order])
    np.testing.assert_array_equal(shuffled.measurement, np.arange(1, days.size + 1))
    assert forward.time.attrs["comment"].startswith("in time order")
    assert shuffled.time.attrs["comment"].startswith("in the order of the time file")


@pytest.mark.parametrize("given, station", [({}, "tables-dir"), ({"station": "Jungfraujoch"},
                                                                   "Jungfraujoch")])
def test_the_station_is_the_directory_or_the_one_given(make_workdir, given, station):
    directory = make_workdir("tables-dir", "--measurements", "1").rename(
        make_workdir("parent", "--measurements", "1") / "tables-dir")
    result = no2avk.kernels(no2avk.Tables(directory), 45.8, 6.9, 440.0,
                            np.array(["2013-06-01T04:00"], dtype="datetime64[ns]"), **given)
    assert result.station.item() == station
    assert result.attrs["title"] == ("NO2 column averaging kernels at 440 nm, station "
                                     f"{station} (latitude 45.8, longitude 6.9)")


@pytest.mark.parametrize("times, message", [
    (["2013-06-01T05:00", "yesterday"], "cannot be converted to datetime64"),
    (np.array([2013.5, 2013.6]), "must be a pair"),
    (np.array(["2013-06-01", "NaT"], dtype="datetime64[ns]"), "NaT"),
    ((np.array([2013.0]), np.array([100.5, 101.5])), "of one length"),
])
def test_times_that_cannot_be_converted_are_refused(tables, times, message):
    with pytest.raises(ValueError, match=message):
        no2avk.kernels(tables, 45.8, 6.9, 440.0, times)


def test_no_times_give_an_empty_dataset(tables):
    result = no2avk.kernels(tables, 45.8, 6.9, 440.0, np.array([], dtype="datetime64[ns]"))
    assert result.avk.shape == (0, 60)
