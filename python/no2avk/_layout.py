"""The Dataset layout shared by kernels() and open_result(): the names and attributes of
the NetCDF result (``no2avk --netcdf``), so that a Dataset made in Python and one read
from the program's file can be used, compared and merged alike."""

import os

import numpy as np
import xarray as xr

from . import _native

LEVELS = _native.N_ALT  # 1-km layers from the surface, level k centred at k - 0.5 km

TIME_UNITS = "days since 1970-01-01 00:00:00"
TIME_CALENDAR = "proleptic_gregorian"

ATTRS = {
    "time": {"standard_name": "time", "long_name": "measurement time (UT)", "axis": "T"},
    "measurement": {
        "long_name": "position of the measurement in the time file (1: its first pair)",
        "comment": "also its data line in the text result, counted after the header",
    },
    "year": {"long_name": "year as in the text result (truncated toward zero)"},
    "day_of_year": {
        "long_name": "fractional day of year (UT) as read; 1.0 is 1 January 00:00",
        "units": "1",
    },
    "avk": {
        "long_name": "NO2 column averaging kernel",
        "units": "1",
        "comment": "one value per 1-km layer (altitude_bnds); applied to a profile of partial "
        "columns x (per layer, e.g. molec cm-2) as: smoothed column = sum over levels of avk * x",
    },
    "twilight": {
        "flag_values": np.array([0, 1], dtype=np.int8),
        "flag_meanings": "sunrise sunset",
        "long_name": "kernel table used: sunrise when local_solar_time is at or before 12 h",
    },
    "local_solar_time": {
        "long_name": "local apparent solar time at the site that chose the table",
        "units": "h",
    },
    "solar_zenith_angle": {
        "standard_name": "solar_zenith_angle",
        "long_name": "solar zenith angle at the site at the measurement time",
        "units": "degree",
        "comment": "information only, it chose nothing: geometric (no refraction), from "
        "Spencer's (1971) series at the site as written in the control file; the kernels "
        "are for twilight, about 80 to 95 degrees",
    },
    "altitude": {
        "long_name": "level of the kernel tables: the centre of its 1-km layer",
        "units": "km",
        "positive": "up",
        "axis": "Z",
        "bounds": "altitude_bnds",
    },
    "altitude_bnds": {},
    "latitude": {
        "standard_name": "latitude",
        "long_name": "site latitude as written in the control file",
        "units": "degrees_north",
    },
    "longitude": {
        "standard_name": "longitude",
        "long_name": "site longitude as written in the control file",
        "units": "degrees_east",
    },
    "wavelength": {
        "standard_name": "radiation_wavelength",
        "long_name": "wavelength of the measurement",
        "units": "nm",
    },
    "station": {"long_name": "station name", "cf_role": "timeseries_id"},
}

# What the order of the measurements is: in time order (as the NetCDF result always is), or
# that of the times as given, which kernels() and the text result keep.
TIME_ORDER_COMMENTS = {
    True: "in time order; measurements of equal times keep the order of the time file",
    False: "in the order of the time file, which is not time order (the NetCDF result of "
           "the same times is sorted; measurement maps its rows to these)",
}

# A year the text result prints as ******: the fill value (not-a-number once read) in
# the NetCDF result, which declares a fill value only when some year is one.
UNSHOWN_YEAR_COMMENT = "the fill value stands for a year the text result prints as ******"
SHOWN_YEARS = (-99999, 999999)  # the years the integer(6) field shows in digits

DEFAULT_STATION = "station"

# Which local time local_solar_time holds, by the table choice: the one that chose the
# table of each measurement.
LOCAL_TIME_COMMENTS = {
    False: "the local time of day, 0 .. 24 h: the UT hour moved by the longitude and the "
           "equation of time of the UT date, reduced modulo 24 h",
    True: "not reduced to 0 .. 24 h (--unreduced-local-time): the UT hour moved by the "
          "longitude and the equation of time of the UT date; it chose the table as it "
          "stands, so below 0 h (an evening of the previous local day) it chose sunrise "
          "and from 24 h on (a morning of the next local day) sunset",
}

# What a working value of the site means, where it differs from the value as given.
WORKING_VALUE_MEANS = {
    "latitude": "the latitude used, inside the kernel tables",
    "longitude": "the longitude used, inside the albedo maps",
}

def global_attrs(station, latitude, longitude, wavelength):
    """The attributes the NetCDF result begins with; its title names the station, the site
    as the control file gives it and the wavelength."""
    def text(value):
        return _native.shortest_text(value)
    return {"Conventions": "CF-1.8", "featureType": "timeSeries",
            "title": f"NO2 column averaging kernels at {text(wavelength)} nm, station {station} "
                     f"(latitude {text(latitude)}, longitude {text(longitude)})"}


def station_of_directory(directory):
    """The station the program names after a run's directory: its last component."""
    name = os.path.basename(os.path.abspath(os.fspath(directory)))
    return name or DEFAULT_STATION


def time_coordinate(times, moments=None):
    """The time coordinate of datetime64 `times`, saying whether they are in time order
    (by `moments`, days since 1970 where the times are unknown, if given)."""
    order = np.asarray(times if moments is None else moments)
    known = order[~np.isnat(order)] if order.dtype.kind == "M" else order[np.isfinite(order)]
    in_order = bool(np.all(known[1:] >= known[:-1]))
    return xr.Variable("time", times,
                       {**attrs("time"), "comment": TIME_ORDER_COMMENTS[in_order]})


def year_variable(truncated_years):
    """year as the NetCDF result holds it once read: int32 when every year shows, else
    float64 with not-a-number for the years the text result prints as ******."""
    years = np.asarray(truncated_years, dtype=np.float64)
    low, high = SHOWN_YEARS
    shown = np.isfinite(years) & (years >= low) & (years <= high)
    if shown.all():
        return xr.Variable("time", years.astype(np.int32), attrs("year"))
    return xr.Variable("time", np.where(shown, years, np.nan),
                       {**attrs("year"), "comment": UNSHOWN_YEAR_COMMENT})


def measurement_variable(count):
    return xr.Variable("time", np.arange(1, count + 1, dtype=np.int32), attrs("measurement"))


def albedo_attrs(fixed_albedo_from, wavelength):
    """surface_albedo's attributes: what the value is and no more. `fixed_albedo_from` says
    where one albedo for every measurement came from (None: the climatology)."""
    if fixed_albedo_from is not None:
        return {"units": "1", "long_name": f"surface albedo from {fixed_albedo_from}",
                "comment": "the same value for every measurement, at no stated wavelength"}
    nm = _native.albedo_climatology_nm(wavelength)
    return {"units": "1", "long_name": f"surface albedo at {nm} nm from the monthly climatology",
            "climatology_wavelength_nm": float(nm),
            "comment": "the climatology's value for the month of the clamped day of year, "
                       "interpolated to the site (albedo_source); its wavelength is the "
                       "climatology's, not the run's"}


CONTROL_FILE_ALBEDO = "the control file (ALBEDO)"


def attrs(name):
    """A fresh copy of the attributes of variable `name`."""
    return {key: (value.copy() if isinstance(value, np.ndarray) else value)
            for key, value in ATTRS[name].items()}


def times_from_days(days_since_1970):
    """datetime64[ns] of day counts since 1970-01-01 as xarray decodes the NetCDF result's
    time coordinate, so that a time made here equals the one read from the file; NaT for a
    count that is not a number."""
    days = np.asarray(days_since_1970, dtype=np.float64)
    known = np.isfinite(days)
    if known.all():
        return xr.coding.times.decode_cf_datetime(days, TIME_UNITS, TIME_CALENDAR)
    times = np.full(days.shape, np.datetime64("NaT"), dtype="datetime64[ns]")
    times[known] = xr.coding.times.decode_cf_datetime(days[known], TIME_UNITS, TIME_CALENDAR)
    return times


def altitude_coordinates():
    """The altitude coordinate and its bounds: layer k (0-based) from k to k + 1 km."""
    lower = np.arange(LEVELS, dtype=np.float64)
    bounds = np.stack([lower, lower + 1.0], axis=1)
    return {
        "altitude": xr.Variable("altitude", lower + 0.5, attrs("altitude")),
        "altitude_bnds": xr.Variable(("altitude", "bnds"), bounds, attrs("altitude_bnds")),
    }


def site_coordinates(latitude, longitude, wavelength, station):
    """The site and station as scalar coordinates, as given; a working value the
    computation moved inside the reference data is an attribute beside it. The wavelength
    is a scalar variable beside them, as xarray reads it from the NetCDF result (whose
    variables do not name it a coordinate, for CDO)."""
    working_latitude, working_longitude = _native.working_site(latitude, longitude)
    coords = {}
    for name, given, working in (("latitude", latitude, working_latitude),
                                 ("longitude", longitude, working_longitude)):
        variable_attrs = attrs(name)
        if working != given:
            variable_attrs["working_value"] = working
            variable_attrs["comment"] = "working_value: " + WORKING_VALUE_MEANS[name]
        coords[name] = xr.Variable((), np.float64(given), variable_attrs)
    coords["station"] = xr.Variable((), np.array(station, dtype=object), attrs("station"))
    wavelength_variable = xr.Variable((), np.float64(wavelength), attrs("wavelength"))
    return coords, wavelength_variable
