"""Tables and kernels(): the program's computation for measurement times given in Python."""

import datetime
import os

import numpy as np
import xarray as xr

from . import _layout
from . import _native

_NS_PER_DAY = 86_400_000_000_000


class Tables:
    """The two kernel tables and the albedo climatology of a directory, loaded once with the
    program's own loaders: the files a run reads, ``no2_avk_sr.dat``, ``no2_avk_ss.dat``
    and the twelve monthly maps ``albedo_MM_380nm.dat`` and ``albedo_MM_494nm.dat`` of each
    climatology whose January map is there. A missing or bad file raises
    no2avk.InputError (for a climatology without its January map, the first kernels() that
    needs it). One Tables serves any number of kernels() calls, from any thread at once.

    Less is loaded, faster, given `wavelengths` (nm): only the climatologies those take; or
    given `latitude`, `longitude` and `wavelength`: only what a run at that site reads, as
    the program's own start-up does (such Tables compute for that site and wavelength).
    """

    def __init__(self, directory, *, wavelengths=None, latitude=None, longitude=None,
                 wavelength=None):
        self.directory = os.fspath(directory)
        self.site = None if latitude is None else (latitude, longitude, wavelength)
        if wavelengths is not None:
            wavelengths = [float(w) for w in np.atleast_1d(wavelengths)]
        self._native = _native.Tables(self.directory, wavelengths, latitude, longitude,
                                      wavelength)

    def __repr__(self):
        site = "" if self.site is None else \
            ", latitude={!r}, longitude={!r}, wavelength={!r}".format(*self.site)
        return f"no2avk.Tables({self.directory!r}{site})"


def kernels(tables, latitude, longitude, wavelength, times, *, albedo="climatology",
            unreduced_local_time=False, station=None):
    """The kernels of measurements at a site, as the program computes them, in an xarray
    Dataset with the variables, attributes and names of the NetCDF result (in float64, in
    the order of `times`): ``avk(time, altitude)``, ``twilight``, ``local_solar_time``,
    ``surface_albedo``, ``solar_zenith_angle``, ``year``, ``day_of_year``, ``altitude``
    with ``altitude_bnds``, and the site as scalar coordinates.

    tables:     a Tables, or a directory to load one from (for this site alone).
    latitude, longitude, wavelength: the site (degrees north, degrees east) and nm; out of
                range raises ValueError with the program's range message.
    times:      the measurement times (UT): anything numpy turns into datetime64 (a pandas
                DatetimeIndex, an xarray time coordinate, ISO strings, datetime objects), or
                a pair (year, day_of_year) of arrays as a time file holds them (day 1.0 is
                1 January 00:00 UT).
    albedo:     "climatology" (the site's monthly albedo) or one albedo for every
                measurement.
    unreduced_local_time: choose the table by the local solar time not reduced to 0-24 h,
                as the program's --unreduced-local-time does.
    station:    the name of the ``station`` coordinate; by default, as the program's, the
                name of the tables' directory.

    ``measurement`` is 1 .. N in the order of `times` (which stand for the time file):
    sorted by time, a Dataset pairs with the program's NetCDF result row for row.
    """
    latitude, longitude, wavelength = float(latitude), float(longitude), float(wavelength)
    message = _native.range_message(latitude, longitude, wavelength)
    if message:
        raise ValueError(message)
    fixed_albedo = _albedo_choice(albedo)
    if not isinstance(tables, Tables):
        tables = Tables(tables, latitude=latitude, longitude=longitude, wavelength=wavelength)
    years, days, time = _measurement_times(times)

    count = days.shape[0]
    avk = np.empty((count, _layout.LEVELS), dtype=np.float64)
    twilight = np.empty(count, dtype=np.int8)
    local_solar_time = np.empty(count, dtype=np.float64)
    surface_albedo = np.empty(count, dtype=np.float64)
    solar_zenith_angle = np.empty(count, dtype=np.float64)
    _native.compute_kernels(tables._native, latitude, longitude, wavelength, fixed_albedo,
                            bool(unreduced_local_time), years, days, avk, twilight,
                            local_solar_time, surface_albedo, solar_zenith_angle)

    if station is None:
        station = _layout.station_of_directory(tables.directory)
    coords = {"time": _layout.time_coordinate(time, _moments(years, days))}
    coords.update(_layout.altitude_coordinates())
    site, wavelength_variable = _layout.site_coordinates(latitude, longitude, wavelength,
                                                         str(station))
    coords.update(site)
    data = {
        "measurement": _layout.measurement_variable(count),
        "avk": xr.Variable(("time", "altitude"), avk, _layout.attrs("avk")),
        "year": _layout.year_variable(np.trunc(years)),
        "day_of_year": xr.Variable("time", days, _layout.attrs("day_of_year")),
        "twilight": xr.Variable("time", twilight, _layout.attrs("twilight")),
        "local_solar_time": xr.Variable(
            "time", local_solar_time,
            {**_layout.attrs("local_solar_time"),
             "comment": _layout.LOCAL_TIME_COMMENTS[bool(unreduced_local_time)]}),
        "surface_albedo": xr.Variable(
            "time", surface_albedo,
            _layout.albedo_attrs(None if fixed_albedo is None else _KERNELS_ALBEDO, wavelength)),
        "solar_zenith_angle": xr.Variable("time", solar_zenith_angle,
                                          _layout.attrs("solar_zenith_angle")),
        "altitude_bnds": coords.pop("altitude_bnds"),
        "wavelength": wavelength_variable,
    }
    attrs = _layout.global_attrs(station, latitude, longitude, wavelength)
    attrs["source"] = f"no2avk {_native.__version__} (Python package)"
    attrs["history"] = (datetime.datetime.now(datetime.timezone.utc).strftime("%Y-%m-%dT%H:%M:%SZ")
                        + " no2avk.kernels()")
    attrs["albedo_source"] = _albedo_source(fixed_albedo, wavelength)
    return xr.Dataset(data, coords=coords, attrs=attrs)


_KERNELS_ALBEDO = "albedo= of no2avk.kernels()"


def _moments(years, days):
    """Days since 1970 of each measurement as the program orders them, the year truncated
    and held inside 32 bits (a year it cannot show still has its place)."""
    limits = np.iinfo(np.int32)
    shown = np.where(np.isnan(years), limits.min, np.clip(np.trunc(years), limits.min, limits.max))
    return _native.days_since_1970(shown.astype(np.int32), days)


def _albedo_choice(albedo):
    """None for the climatology, else the one albedo of every measurement."""
    if isinstance(albedo, str):
        if albedo != "climatology":
            raise ValueError(f"albedo is 'climatology' or a number, not {albedo!r}")
        return None
    return float(albedo)


def _albedo_source(fixed_albedo, wavelength):
    if fixed_albedo is not None:
        return f"albedo = {fixed_albedo!r} for every measurement (given to no2avk.kernels)"
    return (f"monthly surface albedo climatology at {_native.albedo_climatology_nm(wavelength)} nm "
            f"({_native.albedo_map_name(1, wavelength)} ... "
            f"{_native.albedo_map_name(12, wavelength)}), interpolated to the site; "
            "the month of the clamped day of year")


def _measurement_times(times):
    """(years, days of year, time coordinate) of the measurement times."""
    pair = _year_day_pair(times)
    if pair is not None:
        years, days = pair
        shown = np.trunc(years)
        whole = np.isfinite(shown) & (np.abs(shown) < 2**31)
        days_since_1970 = np.full(days.shape, np.nan)
        days_since_1970[whole] = _native.days_since_1970(shown[whole].astype(np.int32),
                                                         days[whole])
        return years, days, _layout.times_from_days(days_since_1970)
    instants = _as_datetime64(times)
    counts = instants.astype(np.int64)
    years = instants.astype("datetime64[Y]")
    since_new_year = counts - years.astype("datetime64[ns]").astype(np.int64)
    # The whole days exactly, then the fraction of the last one, which rounds once.
    whole_days, rest = np.divmod(since_new_year, _NS_PER_DAY)
    days = (whole_days + 1).astype(np.float64) + rest / _NS_PER_DAY
    return (years.astype(np.int64) + 1970).astype(np.float64), days, instants


def _year_day_pair(times):
    if not (isinstance(times, tuple) and len(times) == 2):
        return None
    years, days = (np.atleast_1d(np.asarray(part)) for part in times)
    if years.dtype.kind not in "iuf" or days.dtype.kind not in "iuf":
        return None
    if years.ndim != 1 or years.shape != days.shape:
        raise ValueError(f"(year, day_of_year) must be two 1-D arrays of one length, not of "
                         f"shapes {years.shape} and {days.shape}")
    return (np.ascontiguousarray(years, dtype=np.float64),
            np.ascontiguousarray(days, dtype=np.float64))


def _as_datetime64(times):
    tz = getattr(times, "tz", None)
    if tz is not None:  # a time-zone aware pandas index: its instants in UT
        times = times.tz_convert("UTC").tz_localize(None)
    values = np.atleast_1d(np.asarray(times))
    if values.dtype.kind in "iufb":
        raise ValueError("times given as numbers must be a pair (year, day_of_year) of arrays")
    try:
        instants = values.astype("datetime64[ns]")
    except (ValueError, TypeError, OverflowError) as error:
        raise ValueError(f"times cannot be converted to datetime64: {error}") from None
    if instants.ndim != 1:
        raise ValueError(f"times must be one-dimensional, not of shape {instants.shape}")
    missing = np.flatnonzero(np.isnat(instants))
    if missing.size:
        raise ValueError(f"times hold no time (NaT) at position {missing[0]}")
    return instants
