"""open_result(): the text and NetCDF results of one run as equal Datasets, and the text
result's fields read as written."""

import numpy as np
import pytest

import no2avk

SHARED = ["avk", "year", "day_of_year", "altitude_bnds"]


@pytest.mark.parametrize("site, reversed_times", [
    (["--latitude", "45.8", "--longitude", "6.9"], False),
    (["--latitude", "45.8", "--longitude", "6.9"], True),
    (["--latitude", "-88.5", "--longitude", "180", "--wavelength", "510",
      "--albedo-switch", "0", "--albedo", "0.3"], False),
], ids=["alps", "alps, times reversed", "south pole edge, fixed albedo"])
def test_text_and_netcdf_results_of_one_run_are_equal_datasets(make_workdir, run_program,
                                                               run_netcdf, site, reversed_times):
    directory = make_workdir("result", "--measurements", "200", *site)
    if reversed_times:
        times = directory / "meas_times.dat"
        times.write_text("".join(reversed(times.read_text().splitlines(keepends=True))))
    run_program(directory)
    text = no2avk.open_result(directory / "no2_avk_output.dat")
    # The text lists the measurements as the time file does, the NetCDF result by time.
    netcdf = no2avk.open_result(run_netcdf(directory)).sortby("measurement")

    assert set(SHARED) <= set(text.data_vars) <= set(netcdf.data_vars)
    assert dict(text.sizes) == dict(netcdf.sizes) == {"time": 200, "altitude": 60, "bnds": 2}
    for name in list(text.variables):
        assert text[name].dims == netcdf[name].dims, name
        assert text[name].dtype == netcdf[name].dtype, name
        assert text[name].attrs.keys() == netcdf[name].attrs.keys(), name
        for key, value in netcdf[name].attrs.items():
            if reversed_times and (name, key) == ("time", "comment"):
                # The text keeps the file's order, which is not time order.
                value = ("in the order of the time file, which is not time order (the NetCDF "
                         "result of the same times is sorted; measurement maps its rows to "
                         "these)")
            np.testing.assert_equal(text[name].attrs[key], value, err_msg=f"{name}.{key}")
    # The text holds 4 significant digits of each kernel value and 5 decimals of the day.
    np.testing.assert_allclose(text.avk, netcdf.avk, rtol=5.0001e-4, atol=0)
    np.testing.assert_array_equal(text.year, netcdf.year)
    np.testing.assert_allclose(text.day_of_year, netcdf.day_of_year, rtol=0, atol=5e-6)
    off = np.abs((text.time - netcdf.time).values.astype("timedelta64[ns]").astype(np.int64))
    assert off.max() <= 0.5e-5 * 86400e9
    for name in ("latitude", "longitude", "wavelength", "altitude", "measurement", "station"):
        np.testing.assert_array_equal(text[name], netcdf[name])
    assert set(text.coords) == set(netcdf.coords)
    for key in ("Conventions", "featureType", "title"):
        assert text.attrs[key] == netcdf.attrs[key], key


HEADER = ("% NO2 column averaging kernels\r\n"
          "% Latitude (\xb0)                    :  45.00\r\n"
          "% Longitude (\xb0)                   : -99.99\r\n"
          "% Wavelength (nm)                 : 430.00\r\n"
          "% Year  Fractional day    NO2 column AVK (altitude range: 0.5-59.5km/step 1km)\r\n")

# Fields as the format rule writes them, and their values.
FIELDS = [("0.1235E+00", 0.1235), ("-.1235E-01", -0.01235), ("0.1000E+01", 1.0),
          ("0.0000E+00", 0.0), ("0.3200E-04", 3.2e-5), ("0.1235-100", 0.1235e-100),
          ("-.9999E+25", -0.9999e25), ("**********", np.nan), ("       NaN", np.nan),
          ("      -Inf", -np.inf)]


def data_line(year, day, fields):
    values = [fields[k % len(fields)][0] for k in range(60)]
    return f"{year:>6} {day:>12}        " + "".join(" " + v for v in values)


@pytest.mark.parametrize("line_end", ["\r\n", "\n"])
def test_text_fields_are_read_as_written(tmp_path, line_end):
    lines = [data_line("2012", "100.50000", FIELDS),
             data_line("******", "-0.25000", FIELDS[3:])]
    assert all(len(line) == 687 for line in lines)
    path = tmp_path / "no2_avk_output.dat"
    path.write_bytes((HEADER.replace("\r\n", line_end)
                      + "".join(line + line_end for line in lines)).encode("latin-1"))
    result = no2avk.open_result(path)
    expected = np.array([[FIELDS[k % len(FIELDS)][1] for k in range(60)],
                         [FIELDS[3:][k % (len(FIELDS) - 3)][1] for k in range(60)]],
                        dtype=np.float32)
    np.testing.assert_array_equal(result.avk.values, expected)
    np.testing.assert_array_equal(result.year.values, [2012.0, np.nan])
    np.testing.assert_array_equal(result.day_of_year.values, [100.5, -0.25])
    assert result.time.values[0] == np.datetime64("2012-04-09T12:00", "ns")
    assert np.isnat(result.time.values[1])
    assert (float(result.latitude), float(result.longitude), float(result.wavelength)) == \
        (45.0, -99.99, 430.0)
    assert result.station.item() == tmp_path.name
    np.testing.assert_array_equal(result.measurement, [1, 2])
    assert result.year.dtype == np.float64 and "comment" in result.year.attrs
    assert result.attrs["title"] == ("NO2 column averaging kernels at 430 nm, station "
                                     f"{tmp_path.name} (latitude 45, longitude -99.99)")
    assert no2avk.open_result(path, station="Izana").station.item() == "Izana"


def test_a_header_alone_is_a_result_without_measurements(tmp_path):
    path = tmp_path / "no2_avk_output.dat"
    path.write_bytes(HEADER.encode("latin-1"))
    assert len(path.read_bytes()) == 244
    result = no2avk.open_result(path)
    assert result.avk.shape == (0, 60)


@pytest.mark.parametrize("content, reason", [
    (b"2013 100.5\n2013 101.5\n", "fewer than five header lines"),
    (HEADER.encode("latin-1") + b"  2013    100.50000  0.1E+00\r\n",
     "line 6 has 28 characters, not 687"),
])
def test_a_file_that_is_not_a_result_is_refused(tmp_path, content, reason):
    path = tmp_path / "times.dat"
    path.write_bytes(content)
    with pytest.raises(ValueError, match=reason):
        no2avk.open_result(path)
