"""smooth() on worked cases whose smoothed columns are known without the code under test."""

from fractions import Fraction

import numpy as np
import pytest
import xarray as xr

import no2avk

LEVELS = 60


def kernel_dataset(avk, times=None):
    """A Dataset in the layout of kernels(): avk(time, altitude) on the 1-km layers."""
    avk = np.atleast_2d(np.asarray(avk, dtype=np.float64))
    if times is None:
        start = np.datetime64("2013-06-01T06:00", "ns")
        times = start + np.arange(avk.shape[0]) * np.timedelta64(1, "h")
    lower = np.arange(LEVELS, dtype=np.float64)
    return xr.Dataset(
        {"avk": (("time", "altitude"), avk),
         "altitude_bnds": (("altitude", "bnds"), np.stack([lower, lower + 1], axis=1))},
        coords={"time": np.asarray(times, dtype="datetime64[ns]"), "altitude": lower + 0.5})


# Kernel values and partial columns whose products and sums are exact in float64, so that
# Σ avk_k · x_k has one right answer whatever the order of summation.
DYADIC_AVK = np.array([[(k % 7 + 1) / 8 for k in range(LEVELS)],
                       [(k % 5) / 4 - 0.25 for k in range(LEVELS)]])
INTEGER_COLUMNS = np.array([float(1000 + 37 * k) for k in range(LEVELS)])
EXACT_SUMS = [sum(Fraction(a) * Fraction(x) for a, x in zip(row, INTEGER_COLUMNS))
              for row in DYADIC_AVK]


@pytest.mark.parametrize("layout", ["mid-levels", "edges", "pairs", "top-down", "in metres"])
def test_model_on_the_kernel_layers_gives_the_sum_exactly(layout):
    kernels = kernel_dataset(DYADIC_AVK)
    mids = np.arange(LEVELS) + 0.5
    edges = np.arange(LEVELS + 1, dtype=np.float64)
    columns, bounds, height_attrs = INTEGER_COLUMNS, None, {"units": "km"}
    if layout == "edges":
        bounds = edges
    elif layout == "pairs":
        bounds = np.stack([edges[:-1], edges[1:]], axis=1)
    elif layout == "top-down":
        mids, columns = mids[::-1], columns[::-1]
    elif layout == "in metres":
        mids, height_attrs = mids * 1000, {"units": "m"}
    profile = xr.DataArray(columns, dims="level",
                           coords={"level": ("level", mids, height_attrs)},
                           attrs={"units": "molec cm-2"})
    result = no2avk.smooth(kernels, profile, vertical="level", bounds=bounds)
    assert [Fraction(v) for v in result.smoothed_column.values] == EXACT_SUMS
    assert np.all(result.outside_column.values == 0.0)
    assert result.smoothed_column.attrs["units"] == "molec cm-2"


COARSE_TOPS = np.array([0.3, 0.7, 1.2, 1.8, 2.5, 3.3, 4.2, 5.2, 6.4, 7.7, 9.1, 10.7, 12.5,
                        14.5, 16.8, 19.3, 22.1, 25.3, 29.0, 33.3, 38.3, 44.0, 50.5, 59.4, 70.0])
COARSE_EDGES = np.concatenate([[0.0], COARSE_TOPS])  # 25 layers, 0 to 70 km


def test_uniform_number_density_gives_n_times_the_kernel_sum_per_km():
    n = 2.5e9  # molecules cm-3
    avk = DYADIC_AVK[:1]
    profile = xr.DataArray(np.full(25, n), dims="z", attrs={"units": "molecules cm-3"})
    result = no2avk.smooth(kernel_dataset(avk), profile, vertical="z", bounds=COARSE_EDGES)
    expected = n * 1e5 * avk.sum()  # each 1-km layer holds n * 1e5 cm molecules per cm2
    assert result.smoothed_column.values[0] == pytest.approx(expected, rel=1e-13)
    assert result.outside_column.values[0] == pytest.approx(n * 1e5 * 10.0, rel=1e-13)
    assert result.smoothed_column.attrs["units"] == "molecules cm-2"


def test_coarse_grid_conserves_the_column_and_reports_the_part_above_60_km():
    rng = np.random.default_rng(3)
    columns = rng.uniform(1e13, 5e15, 25)
    # The layer from 59.4 to 70 km lies 0.6 km inside the kernel's layers, the rest above.
    straddling_share = (70.0 - 60.0) / (70.0 - 59.4)
    ones = np.ones((1, LEVELS))
    profile = xr.DataArray(columns, dims="z")
    result = no2avk.smooth(kernel_dataset(ones), profile, vertical="z", bounds=COARSE_EDGES)
    seen, outside = result.smoothed_column.values[0], result.outside_column.values[0]
    assert (seen + outside) == pytest.approx(columns.sum(), rel=1e-12)
    assert outside == pytest.approx(columns[-1] * straddling_share, rel=1e-12)
    # Each kernel layer gets its share by overlap: the 1-km layer 0-1 km holds the two
    # lowest model layers and 0.3 km of the third.
    first_level = np.zeros((1, LEVELS))
    first_level[0, 0] = 1.0
    lowest = no2avk.smooth(kernel_dataset(first_level), profile, vertical="z",
                           bounds=COARSE_EDGES).smoothed_column.values[0]
    assert lowest == pytest.approx(columns[0] + columns[1] + columns[2] * 0.3 / 0.5, rel=1e-13)


def test_mid_levels_give_bounds_half_way_between_them():
    # Mid-levels 1, 3, 6 km: bounds 0, 2, 4.5, 7.5 km.
    profile = xr.DataArray([4.0, 5.0, 6.0], dims="h", coords={"h": [1.0, 3.0, 6.0]})
    level = np.zeros((1, LEVELS))
    level[0, 4] = 1.0  # the layer 4-5 km: half of the middle layer's 2.5 km, 1/3 of the top's
    result = no2avk.smooth(kernel_dataset(level), profile, vertical="h")
    assert result.smoothed_column.values[0] == pytest.approx(5.0 * 0.5 / 2.5 + 6.0 * 0.5 / 3.0)


def test_profile_series_is_interpolated_linearly_to_the_measurement_times():
    start = np.datetime64("2013-06-01T00:00", "ns")
    profile_times = start + np.array([0, 6], dtype="timedelta64[h]")
    first, second = INTEGER_COLUMNS, INTEGER_COLUMNS * 3
    profile = xr.DataArray(np.stack([first, second]), dims=("time", "altitude"),
                           coords={"time": profile_times, "altitude": np.arange(LEVELS) + 0.5})
    hours = np.array([0.0, 1.5, 3.0, 6.0, 7.0, -1.0])
    times = start + (hours * 3600e9).astype("timedelta64[ns]")
    avk = np.tile(DYADIC_AVK[0], (len(hours), 1))
    result = no2avk.smooth(kernel_dataset(avk, times), profile)
    weights = hours[:4] / 6.0
    expected = [float(EXACT_SUMS[0] * Fraction(1 - w) + EXACT_SUMS[0] * 3 * Fraction(w))
                for w in weights]
    np.testing.assert_allclose(result.smoothed_column.values[:4], expected, rtol=1e-15)
    assert np.all(np.isnan(result.smoothed_column.values[4:]))  # outside the profile's times
    assert list(result.time.values) == list(times)


@pytest.mark.parametrize("units, kind, thickness_factor, column_units", [
    ("molec cm-3", None, 1e5, "molec cm-2"),
    ("molecules/cm3", None, 1e5, "molecules/cm2"),
    ("m-3", None, 1e3, "m-2"),
    (None, "number_density", 1e5, "cm-2"),
])
def test_number_density_units_set_the_layer_thickness(units, kind, thickness_factor,
                                                      column_units):
    attrs = {"units": units} if units else {}
    profile = xr.DataArray(np.full(LEVELS, 3.0), dims="altitude",
                           coords={"altitude": np.arange(LEVELS) + 0.5}, attrs=attrs)
    result = no2avk.smooth(kernel_dataset(np.ones((1, LEVELS))), profile, kind=kind)
    assert result.smoothed_column.values[0] == pytest.approx(3.0 * thickness_factor * LEVELS)
    assert result.smoothed_column.attrs["units"] == column_units


@pytest.mark.parametrize("units, kind, bounds, message", [
    ("molec cm-3", "partial_column", None, "is a number density"),
    ("molec cm-2", "number_density", None, "must be per cm3 or m3"),
    (None, "mixing_ratio", None, "kind must be one of"),
    (None, None, np.arange(5.0), "bounds of 60 layers"),
])
def test_contradictions_are_refused(units, kind, bounds, message):
    attrs = {"units": units} if units else {}
    profile = xr.DataArray(np.ones(LEVELS), dims="altitude",
                           coords={"altitude": np.arange(LEVELS) + 0.5}, attrs=attrs)
    with pytest.raises(ValueError, match=message):
        no2avk.smooth(kernel_dataset(np.ones((1, LEVELS))), profile, kind=kind, bounds=bounds)
