#!/usr/bin/env python3
"""Plot the NO2 column averaging kernels of a no2avk result file as one PNG.

The result file is either the text result (no2_avk_output.dat) or the NetCDF result of
no2avk --netcdf (no2_avk_output.nc, read with xarray); the tool tells them apart by
their first bytes.

The picture has two parts:

  * left, the kernel profiles (kernel against altitude) of a few representative
    measurements, sunrise measurements in orange and sunset measurements in blue;
  * right, a day-of-year against altitude colour map of the whole run, one panel for the
    sunrise and one for the sunset measurements.  Each column of a map is the mean kernel
    of the measurements of one day bin (one day wide, wider for runs spanning more than
    400 days).  A bin without measurements shows the nearest measured bin when that lies
    within 7 days and stays empty otherwise.  Measurements of different years with the
    same day of year fall into the same bin.

Sunrise or sunset: the NetCDF result says which of the two kernel tables each
measurement took (its variable twilight), and the tool splits by it; its profiles are
labelled with date and time (UT).  The text result does not say which table a line came
from.  The tool tells them apart by the time of day: the hour of the fractional day
of year is universal time, the site longitude comes from header line 3, and a
measurement whose local mean time of day, UT + longitude / 15 reduced to 0 ... 24 h, is
12 h or earlier counts as sunrise, a later one as sunset, as no2avk chooses (a dawn east
of about 90 E falls on the UT day before its local day, a dusk west of about 90 W on the
day after).
no2avk itself decides on the local apparent solar time, which differs from the local
mean time by the equation of time (at most about 16 minutes), so only a measurement
within a quarter of an hour of local noon can be classed differently from its table.

The profiles shown are, for each of sunrise and sunset, the measurements at evenly
spaced ranks of the day of year (for three: the 1/6, 3/6 and 5/6 points).

Exit status: 0 the PNG was written; 2 the input is not a readable result file or the PNG
cannot be written (one line on standard error: plot_avk: FILE:LINE: what went wrong);
3 matplotlib (or, for a NetCDF result, xarray) is not installed.

Needs numpy and matplotlib, and xarray for a NetCDF result; on Debian: apt-get install
python3-matplotlib python3-xarray python3-netcdf4 (they install
for /usr/bin/python3, so run the tool as /usr/bin/python3 tools/plot_avk.py when the
python3 on your PATH is another interpreter).
"""

import argparse
import math
import os
import re
import sys

PROG = "plot_avk"
FIRST_LINE = "% NO2 column averaging kernels"
HEADER_LINES = 5
N_ALT = 60
DATA_LINE_LENGTH = 687
FIELD_WIDTH = 11  # one blank and one exponent(10.4) kernel value
KERNEL_START = 27  # 0-based column of the blank before the first kernel value
WIDTH_PX, HEIGHT_PX, DPI = 1200, 700, 100
MAX_DAY_BINS = 400
FILL_DAYS = 7.0
SUNRISE_COLOUR, SUNSET_COLOUR = "tab:orange", "tab:blue"
LINE_STYLES = ("-", "--", ":", "-.")

# An exponent(10.4) value whose exponent needs three digits has no letter E: 0.1235+100.
THREE_DIGIT_EXPONENT = re.compile(r"^(-?\d*\.\d+)([+-]\d{3})$")


class InputError(Exception):
    """A problem with a file, reported as one line: FILE:LINE: what went wrong."""

    def __init__(self, path, line, what):
        where = f"{path}:{line}" if line else f"{path}"
        super().__init__(f"{where}: {what}")


class ResultFile:
    """The contents of a result file: site, wavelength and one row per measurement."""

    def __init__(self, path, latitude, longitude, wavelength, years, days, kernels,
                 sunrise=None, times=None):
        self.path = path
        self.latitude = latitude
        self.longitude = longitude
        self.wavelength = wavelength
        self.years = years  # numpy array, one per measurement
        self.days = days  # fractional day of year as written
        self.kernels = kernels  # shape (measurements, 60), level 1 = 0.5 km first
        self.sunrise = sunrise  # True where the sunrise table was used; None: not known
        self.times = times  # datetime64 measurement times (UT); None: not known


# The first bytes of a NetCDF-4 (HDF5) and of a classic NetCDF file.
NETCDF_SIGNATURES = (b"\x89HDF\r\n\x1a\n", b"CDF\x01", b"CDF\x02", b"CDF\x05")


def is_netcdf(path):
    try:
        with open(path, "rb") as handle:
            head = handle.read(8)
    except OSError:
        return False
    return any(head.startswith(signature) for signature in NETCDF_SIGNATURES)


def read_netcdf(path):
    """The NetCDF result of no2avk --netcdf, with the table of each measurement."""
    import numpy as np
    import xarray as xr

    try:
        ds = xr.open_dataset(path)
    except (OSError, ValueError) as error:
        raise InputError(path, 0, f"cannot read as NetCDF: {error}") from None
    with ds:
        missing = [name for name in ("avk", "twilight", "time", "year", "day_of_year",
                                     "latitude", "longitude", "wavelength") if name not in ds]
        if missing:
            raise InputError(path, 0, "not a no2avk NetCDF result (no variable "
                             f"{', '.join(missing)})")
        if ds.sizes.get("time", 0) == 0:
            raise InputError(path, 0, "no measurements to plot (the file holds none)")
        return ResultFile(path, float(ds["latitude"]), float(ds["longitude"]),
                          float(ds["wavelength"]), ds["year"].values.astype(float),
                          ds["day_of_year"].values.astype(float),
                          ds["avk"].values.astype(float), ds["twilight"].values == 0,
                          ds["time"].values)


def parse_number(text):
    """A field of the result file as a float: asterisks (a value too wide for its field)
    give NaN; None when the text is no number at all."""
    text = text.strip()
    if text and set(text) == {"*"}:
        return math.nan
    try:
        return float(text)
    except ValueError:
        pass
    match = THREE_DIGIT_EXPONENT.match(text)
    if match:
        return float(match.group(1)) * 10.0 ** int(match.group(2))
    return None


def split_records(data):
    """Lines of the file as bytes, without their CR LF (a bare LF is accepted too)."""
    lines = data.split(b"\n")
    if lines and lines[-1] == b"":
        lines.pop()
    return [line[:-1] if line.endswith(b"\r") else line for line in lines]


def header_value(path, lines, number, label):
    text = lines[number - 1].decode("latin-1")
    if not text.startswith(label) or ":" not in text:
        raise InputError(path, number, f"expected the header line '{label}...'; "
                         "not a no2avk result file")
    value = parse_number(text.rsplit(":", 1)[1])
    if value is None:
        raise InputError(path, number, f"cannot read the value of '{label}...'")
    return value


def check_header(path, lines):
    if not lines:
        raise InputError(path, 0, "empty file, not a no2avk result file")
    if lines[0].decode("latin-1").rstrip() != FIRST_LINE:
        raise InputError(path, 1, f"not a no2avk result file (line 1 is not '{FIRST_LINE}')")
    if len(lines) < HEADER_LINES:
        raise InputError(path, len(lines) + 1, "the five header lines end early; "
                         "not a complete no2avk result file")
    latitude = header_value(path, lines, 2, "% Latitude (")
    longitude = header_value(path, lines, 3, "% Longitude (")
    wavelength = header_value(path, lines, 4, "% Wavelength (nm)")
    if not lines[4].startswith(b"% Year"):
        raise InputError(path, 5, "expected the column header '% Year ...'; "
                         "not a no2avk result file")
    return latitude, longitude, wavelength


def blank_columns():
    columns = [6] + list(range(19, KERNEL_START))
    columns += [KERNEL_START + FIELD_WIDTH * k for k in range(N_ALT)]
    return columns


def parse_slowly(path, first_line, rows, columns, what):
    """Field by field, for the rows that the fast conversion refused; names the culprit."""
    import numpy as np

    values = np.empty((len(rows), len(columns)))
    for r, row in enumerate(rows):
        for c, (start, stop) in enumerate(columns):
            text = row[start:stop].tobytes().decode("latin-1")
            value = parse_number(text)
            if value is None:
                raise InputError(path, first_line + r, f"cannot read '{text.strip()}' "
                                 f"(columns {start + 1}-{stop}) as {what}")
            values[r, c] = value
    return values


def parse_fields(path, first_line, rows, columns, what):
    """The fixed-width fields `columns` ((start, stop) pairs) of every row as floats."""
    import numpy as np

    values = np.empty((len(rows), len(columns)))
    try:
        for c, (start, stop) in enumerate(columns):
            cells = np.ascontiguousarray(rows[:, start:stop]).view(f"S{stop - start}")
            values[:, c] = cells.ravel().astype(np.float64)
    except ValueError:
        return parse_slowly(path, first_line, rows, columns, what)
    return values


def read_checked_lines(path):
    """The file's lines after the checks that need no numpy: header and line lengths.
    Returns the site values of the header and the data lines."""
    try:
        with open(path, "rb") as handle:
            data = handle.read()
    except OSError as error:
        raise InputError(path, 0, f"cannot open: {error.strerror}") from None
    lines = split_records(data)
    site = check_header(path, lines)
    body = lines[HEADER_LINES:]
    for number, line in enumerate(body, start=HEADER_LINES + 1):
        if len(line) != DATA_LINE_LENGTH:
            raise InputError(path, number, f"a data line has {DATA_LINE_LENGTH} characters, "
                             f"this one {len(line)}")
    if not body:
        raise InputError(path, 0, "no measurements to plot (the file holds only its header)")
    return site, body


def parse_result_lines(path, site, body):
    import numpy as np

    rows = np.frombuffer(b"".join(body), dtype=np.uint8).reshape(len(body), DATA_LINE_LENGTH)
    separators = rows[:, blank_columns()]
    bad = np.nonzero((separators != ord(" ")).any(axis=1))[0]
    if bad.size:
        raise InputError(path, HEADER_LINES + 1 + int(bad[0]),
                         "fields not separated by blanks as in a no2avk result line")
    first = HEADER_LINES + 1
    years = parse_fields(path, first, rows, [(0, 6)], "a year")[:, 0]
    days = parse_fields(path, first, rows, [(7, 19)], "a fractional day")[:, 0]
    kernel_columns = [(KERNEL_START + 1 + FIELD_WIDTH * k, KERNEL_START + FIELD_WIDTH * (k + 1))
                      for k in range(N_ALT)]
    kernels = parse_fields(path, first, rows, kernel_columns, "a kernel value")
    latitude, longitude, wavelength = site
    return ResultFile(path, latitude, longitude, wavelength, years, days, kernels)


def sunrise_mask(days, longitude):
    """True where the local mean time of day (UT + longitude / 15, reduced to 0 ... 24 h)
    is 12 h or earlier."""
    import numpy as np

    hours = (days - np.trunc(days)) * 24.0
    return np.mod(hours + longitude / 15.0, 24.0) <= 12.0


def representatives(indices, days, count):
    """Up to `count` of `indices`, at evenly spaced ranks of their day of year."""
    if len(indices) == 0 or count <= 0:
        return []
    ordered = sorted(indices, key=lambda i: (days[i], i))
    count = min(count, len(ordered))
    return [ordered[int((2 * r + 1) * len(ordered) / (2 * count))] for r in range(count)]


def day_bins(days):
    """Edges of the day bins covering all `days`: one day wide, wider for a long span."""
    import numpy as np

    finite = days[np.isfinite(days)]
    low, high = math.floor(finite.min()), math.floor(finite.max()) + 1
    width = max(1, math.ceil((high - low) / MAX_DAY_BINS))
    count = math.ceil((high - low) / width)
    return low + width * np.arange(count + 1, dtype=np.float64)


def binned_mean(days, kernels, edges):
    """Mean kernel per day bin and level; NaN where a bin holds no finite value."""
    import numpy as np

    bins = np.clip(np.searchsorted(edges, days, side="right") - 1, 0, len(edges) - 2)
    finite = np.isfinite(kernels)
    values = np.where(finite, kernels, 0.0)
    means = np.full((len(edges) - 1, N_ALT), np.nan)
    for level in range(N_ALT):
        sums = np.bincount(bins, weights=values[:, level], minlength=len(edges) - 1)
        counts = np.bincount(bins, weights=finite[:, level], minlength=len(edges) - 1)
        with np.errstate(invalid="ignore", divide="ignore"):
            means[:, level] = np.where(counts > 0, sums / counts, np.nan)
    return means


def fill_short_gaps(means, edges):
    """Empty bins take the column of the nearest measured bin within FILL_DAYS days, so
    that a run with a measurement every few days reads as one surface; longer gaps stay
    empty."""
    import numpy as np

    measured = np.nonzero(np.isfinite(means).any(axis=1))[0]
    if measured.size == 0:
        return means
    centres = 0.5 * (edges[:-1] + edges[1:])
    position = np.searchsorted(measured, np.arange(len(means)))
    before = measured[np.clip(position - 1, 0, measured.size - 1)]
    after = measured[np.clip(position, 0, measured.size - 1)]
    nearer = np.where(np.abs(centres[after] - centres) < np.abs(centres - centres[before]),
                      after, before)
    source = np.where(np.abs(centres[nearer] - centres) <= FILL_DAYS, nearer, -1)
    source[measured] = measured
    filled = np.full_like(means, np.nan)
    filled[source >= 0] = means[source[source >= 0]]
    return filled


def year_label(year):
    return str(int(year)) if math.isfinite(year) else "year ******"


def measurement_label(result, i):
    """Date and UT of a measurement of the NetCDF result, year and day of a text result."""
    import numpy as np

    if result.times is not None and not np.isnat(result.times[i]):
        return np.datetime_as_string(result.times[i], unit="m").replace("T", " ") + " UT"
    return f"{year_label(result.years[i])} day {result.days[i]:.2f}"


def plot(result, output, profile_count, title):
    import matplotlib

    matplotlib.use("Agg")
    import matplotlib.pyplot as plt
    import numpy as np
    from matplotlib.colors import Normalize

    altitudes = np.arange(N_ALT) + 0.5
    usable = np.isfinite(result.days)
    table_sunrise = result.sunrise
    if table_sunrise is None:
        table_sunrise = sunrise_mask(result.days, result.longitude)
    sunrise = table_sunrise & usable
    sunset = ~sunrise & usable
    groups = [("sunrise", SUNRISE_COLOUR, np.nonzero(sunrise)[0]),
              ("sunset", SUNSET_COLOUR, np.nonzero(sunset)[0])]
    groups = [group for group in groups if len(group[2])]
    if not groups:
        raise InputError(result.path, 0, "no measurement has a readable day of year")

    figure = plt.figure(figsize=(WIDTH_PX / DPI, HEIGHT_PX / DPI), dpi=DPI)
    profiles = figure.add_gridspec(1, 1, left=0.07, right=0.37, top=0.88,
                                   bottom=0.22).subplots()
    maps = figure.add_gridspec(len(groups), 1, hspace=0.35, left=0.44, right=0.92, top=0.88,
                               bottom=0.09)
    for name, colour, indices in groups:
        for n, i in enumerate(representatives(indices, result.days, profile_count)):
            profiles.plot(result.kernels[i], altitudes, color=colour,
                          linestyle=LINE_STYLES[n % len(LINE_STYLES)],
                          label=f"{name}, {measurement_label(result, i)}")
    profiles.set_xlabel("averaging kernel")
    profiles.set_ylabel("altitude (km)")
    profiles.set_ylim(0, N_ALT)
    profiles.set_title("profiles of representative measurements")
    profiles.grid(True, alpha=0.3)
    profiles.legend(fontsize="small", loc="upper center", bbox_to_anchor=(0.5, -0.09), ncol=2,
                    frameon=False)

    finite = result.kernels[np.isfinite(result.kernels)]
    norm = Normalize(vmin=finite.min(), vmax=finite.max()) if finite.size else None
    edges = day_bins(result.days[usable])
    altitude_edges = np.arange(N_ALT + 1, dtype=np.float64)
    mesh = None
    for row, (name, colour, indices) in enumerate(groups):
        axes = figure.add_subplot(maps[row, 0])
        means = binned_mean(result.days[indices], result.kernels[indices], edges)
        means = fill_short_gaps(means, edges)
        mesh = axes.pcolormesh(edges, altitude_edges, np.ma.masked_invalid(means.T),
                               cmap="viridis", norm=norm, shading="flat", edgecolors="none",
                               linewidth=0, antialiased=False)
        axes.set_ylabel("altitude (km)")
        axes.set_title(f"{name}: {len(indices)} measurements", color=colour)
        axes.set_xlim(edges[0], edges[-1])
        if row == len(groups) - 1:
            axes.set_xlabel("day of year")
    colour_bar = figure.add_axes((0.935, 0.09, 0.012, 0.79))
    figure.colorbar(mesh, cax=colour_bar, label="averaging kernel")

    figure.suptitle(title or (f"NO2 column averaging kernels: latitude {result.latitude:.2f}°, "
                              f"longitude {result.longitude:.2f}°, "
                              f"{result.wavelength:.2f} nm"))
    try:
        figure.savefig(output, format="png", dpi=DPI, metadata={"Software": None})
    except OSError as error:
        raise InputError(output, 0, f"cannot write: {error.strerror}") from None
    finally:
        plt.close(figure)
    return int(sunrise.sum()), int(sunset.sum())


def default_output(path):
    root, _ = os.path.splitext(path)
    return root + ".png"


def main(argv=None):
    parser = argparse.ArgumentParser(
        prog="plot_avk.py", description=__doc__.split("\n\n", 1)[0],
        epilog=__doc__.split("\n\n", 1)[1], formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("result", help="a no2avk result file (no2_avk_output.dat or "
                        "no2_avk_output.nc)")
    parser.add_argument("-o", "--output", help="the PNG to write (default: the result file's "
                        "name with .png in place of its extension)")
    parser.add_argument("-n", "--profiles", type=int, default=3, metavar="N",
                        help="profiles shown for each of sunrise and sunset (default 3)")
    parser.add_argument("--title", help="the figure title (default: site and wavelength)")
    args = parser.parse_args(argv)
    output = args.output or default_output(args.result)
    try:
        netcdf = is_netcdf(args.result)
        if not netcdf:
            site, body = read_checked_lines(args.result)
        try:
            import matplotlib  # noqa: F401
            import numpy  # noqa: F401
        except ImportError:
            print(f"{PROG}: matplotlib is not installed for {sys.executable} "
                  "(Debian: apt-get install python3-matplotlib)", file=sys.stderr)
            return 3
        if netcdf:
            try:
                import xarray  # noqa: F401
            except ImportError:
                print(f"{PROG}: xarray is not installed for {sys.executable}, needed for a "
                      "NetCDF result (Debian: apt-get install python3-xarray python3-netcdf4)",
                      file=sys.stderr)
                return 3
            result = read_netcdf(args.result)
        else:
            result = parse_result_lines(args.result, site, body)
        sunrise, sunset = plot(result, output, args.profiles, args.title)
    except InputError as error:
        print(f"{PROG}: {error}", file=sys.stderr)
        return 2
    print(f"{output}: {len(result.days)} measurements ({sunrise} sunrise, {sunset} sunset)")
    return 0


if __name__ == "__main__":
    sys.exit(main())
