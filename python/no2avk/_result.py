"""open_result(): the program's result, text or NetCDF, as one xarray Dataset."""

import os

import numpy as np
import xarray as xr

from . import _layout
from . import _native

# The text result: five header lines, then lines of 687 characters (the year in columns
# 1-6, the fractional day in 8-19, then a blank and a 10-character kernel value per level
# from column 28 on), every line ended by CR LF.
_HEADER_LINES = 5
_LINE_LENGTH = 687
_YEAR_COLUMNS = slice(0, 6)
_DAY_COLUMNS = slice(6, 19)
_FIRST_VALUE_COLUMN = 28
_VALUE_WIDTH = 10
_VALUE_STEP = 11
_HEADER_VALUE_COLUMNS = slice(36, 42)
_HEADER_LABELS = ("% Latitude", "% Longitude", "% Wavelength")
_POWERS_OF_TEN = np.array([float(f"1e{k}") for k in range(23)])  # each exact in float64


def open_result(path, *, station=None):
    """The result of a run as an xarray Dataset, loaded into memory.

    `path` is the text result (``no2_avk_output.dat``) or the NetCDF result
    (``no2_avk_output.nc``); either gives the layout of the NetCDF result: ``avk(time,
    altitude)``, ``year``, ``day_of_year``, ``altitude`` with ``altitude_bnds``, and the
    site as scalar coordinates ``latitude``, ``longitude``, ``wavelength``. The text result
    has no ``twilight``, ``local_solar_time`` or ``surface_albedo`` (it does not hold
    them), and its values have the four digits it prints. It lists the measurements in
    the order of the time file (``measurement`` 1 .. N), where the NetCDF result sorts them
    by time; `station` names a text result's station (by default, as the program, the name
    of its directory), and the title has the site as its header shows it.
    """
    with open(path, "rb") as stream:
        magic = stream.read(4)
    if magic[:3] == b"CDF" or magic == b"\x89HDF":
        if station is not None:
            raise ValueError(f"{path}: a NetCDF result names its own station")
        with xr.open_dataset(path) as dataset:
            return dataset.load()
    if station is None:
        station = _layout.station_of_directory(os.path.dirname(os.path.abspath(path)))
    return _open_text_result(path, str(station))


def _open_text_result(path, station):
    with open(path, "rb") as stream:
        content = stream.read()
    header, rows = _split_text_result(os.fspath(path), content)
    latitude, longitude, wavelength = (
        _header_value(os.fspath(path), header, n, label) for n, label in
        enumerate(_HEADER_LABELS, start=2))

    year = _parse_fields(rows[:, _YEAR_COLUMNS])
    day = _parse_fields(rows[:, _DAY_COLUMNS])
    avk = np.empty((rows.shape[0], _layout.LEVELS), dtype=np.float32)
    for k in range(_layout.LEVELS):
        first = _FIRST_VALUE_COLUMN + _VALUE_STEP * k
        avk[:, k] = _parse_exponent_fields(rows[:, first:first + _VALUE_WIDTH])

    # A year printed as asterisks is the NetCDF result's fill value, which xarray reads as
    # not-a-number, and its time is unknown.
    days = np.full(year.shape, np.nan)
    known = np.isfinite(year)
    days[known] = _native.days_since_1970(year[known].astype(np.int32), day[known])
    coords = {"time": _layout.time_coordinate(_layout.times_from_days(days))}
    coords.update(_layout.altitude_coordinates())
    site, wavelength_variable = _layout.site_coordinates(latitude, longitude, wavelength,
                                                         station)
    coords.update(site)
    data = {
        "measurement": _layout.measurement_variable(rows.shape[0]),
        "avk": xr.Variable(("time", "altitude"), avk, _layout.attrs("avk")),
        "year": _layout.year_variable(year),
        "day_of_year": xr.Variable("time", day, _layout.attrs("day_of_year")),
        "altitude_bnds": coords.pop("altitude_bnds"),
        "wavelength": wavelength_variable,
    }
    attrs = _layout.global_attrs(station, latitude, longitude, wavelength)
    attrs["source_file"] = os.fspath(path)
    return xr.Dataset(data, coords=coords, attrs=attrs)


def _not_a_result(path, why):
    return ValueError(f"{path}: not a no2avk result file ({why})")


def _split_text_result(path, content):
    """The five header lines (Latin-1 text) and the data lines as an (n, 687) array of
    bytes. Line ends may be CR LF, as the program writes them, or LF alone."""
    lines = content.split(b"\n", _HEADER_LINES)
    if len(lines) <= _HEADER_LINES:
        raise _not_a_result(path, "fewer than five header lines")
    header = [line.rstrip(b"\r").decode("latin-1") for line in lines[:_HEADER_LINES]]
    if not header[0].startswith("%"):
        raise _not_a_result(path, "its first line does not begin with %")
    body = lines[_HEADER_LINES]
    crlf_length = _LINE_LENGTH + 2
    if len(body) % crlf_length == 0:
        rows = np.frombuffer(body, dtype=np.uint8).reshape(-1, crlf_length)
        if np.all(rows[:, _LINE_LENGTH] == ord("\r")) and np.all(rows[:, -1] == ord("\n")):
            return header, rows[:, :_LINE_LENGTH]
    # Line ends changed on the way (LF alone, a missing last line end): line by line.
    data_lines = [line.rstrip(b"\r") for line in body.split(b"\n")]
    if data_lines and data_lines[-1] == b"":
        data_lines.pop()
    for number, line in enumerate(data_lines, start=_HEADER_LINES + 1):
        if len(line) != _LINE_LENGTH:
            raise _not_a_result(path, f"line {number} has {len(line)} characters, "
                                      f"not {_LINE_LENGTH}")
    joined = b"".join(data_lines)
    return header, np.frombuffer(joined, dtype=np.uint8).reshape(-1, _LINE_LENGTH)


def _header_value(path, header, number, label):
    line = header[number - 1]
    if not line.startswith(label):
        raise _not_a_result(path, f"header line {number} does not begin with '{label}'")
    text = line[_HEADER_VALUE_COLUMNS].strip()
    try:
        return float(text)
    except ValueError:
        # A value too wide for the header's field (asterisks): the file does not say it.
        return float("nan")


def _parse_fields(columns):
    """Each row of a byte array as a number; a field of asterisks is not a number."""
    texts = np.ascontiguousarray(columns).view(f"S{columns.shape[1]}")[:, 0]
    try:
        return texts.astype(np.float64)
    except ValueError:
        pass
    values = np.full(texts.shape, np.nan)
    for i, text in enumerate(texts):
        try:
            values[i] = float(text)
        except ValueError:
            pass
    return values


def _parse_exponent_fields(columns):
    """The values of 10-character exponent fields (``0.1235E+00``, ``-.1235E-01``, or with
    a three-digit exponent ``0.1235-100``), correctly rounded like float() of each, without
    a Python call per field. Anything else (asterisks, NaN, Inf) is read one by one."""
    chars = columns.astype(np.int32)
    digit = chars - ord("0")
    mantissa = ((digit[:, 2] * 10 + digit[:, 3]) * 10 + digit[:, 4]) * 10 + digit[:, 5]
    letter_form = chars[:, 6] == ord("E")
    exponent_digits = np.where(letter_form, digit[:, 8] * 10 + digit[:, 9],
                               (digit[:, 7] * 10 + digit[:, 8]) * 10 + digit[:, 9])
    exponent_sign_column = np.where(letter_form, chars[:, 7], chars[:, 6])
    exponent = np.where(exponent_sign_column == ord("-"), -exponent_digits, exponent_digits)
    def all_digits(block):
        return np.all((block >= 0) & (block <= 9), axis=1)

    signs = (ord("+"), ord("-"))
    sign_ok = np.isin(chars[:, 0], (ord("0"), ord("-"), ord(" ")))
    digits_ok = all_digits(digit[:, 2:6])
    exponent_ok = np.where(letter_form,
                           np.isin(chars[:, 7], signs) & all_digits(digit[:, 8:]),
                           np.isin(chars[:, 6], signs) & all_digits(digit[:, 7:]))
    regular = sign_ok & (chars[:, 1] == ord(".")) & digits_ok & exponent_ok
    # value = mantissa * 10**(exponent - 4): one division or multiplication by an exact power
    # of ten (up to 1e22) rounds once, as the decimal text itself would.
    scale = exponent - 4
    exact = regular & (np.abs(scale) <= 22)
    power = _POWERS_OF_TEN[np.abs(np.where(exact, scale, 0))]
    magnitude = np.where(scale < 0, mantissa / power, mantissa * power)
    values = np.where(chars[:, 0] == ord("-"), -magnitude, magnitude)
    for i in np.flatnonzero(~exact):
        values[i] = _field_value(bytes(columns[i]))
    return values


def _field_value(field):
    text = field.decode("latin-1").strip()
    if len(text) == 10 and text[6] in "+-" and text[1] == ".":
        text = text[:6] + "E" + text[6:]  # the three-digit exponent written without its E
    try:
        return float(text)
    except ValueError:
        return np.nan
