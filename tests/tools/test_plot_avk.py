"""Tests of tools/plot_avk.py, run by CTest.

    test_plot_avk.py png    TOOL   the PNG of a small result file (needs matplotlib)
    test_plot_avk.py errors TOOL   one clear line for files that are not result files
    test_plot_avk.py netcdf TOOL   the PNG of a small NetCDF result (needs xarray)

The result files are written here, field by field, in the layout no2avk writes, with
kernel values made by formulas of this file, so nothing depends on the program itself.
Exit status 0 passed, 1 failed, 77 skipped (no interpreter with matplotlib).
"""

import os
import re
import shutil
import struct
import subprocess
import sys
import tempfile

SKIPPED = 77
WIDTH_PX, HEIGHT_PX = 1200, 700
SUNRISE_RGB = (1.0, 0.498, 0.055)  # matplotlib's tab:orange
SUNSET_RGB = (0.122, 0.467, 0.706)  # matplotlib's tab:blue

failures = []


def check(condition, message):
    if not condition:
        failures.append(message)
        print(f"FAILED: {message}")


def exponent_10_4(value):
    """A kernel value as the ten characters 0.dddd E+xx (mantissa in 0.1 ... 1)."""
    if value == 0.0:
        return "0.0000E+00"
    digits, exponent = f"{abs(value):.3e}".split("e")
    mantissa = digits.replace(".", "")
    sign = "-" if value < 0 else "0"
    text = f"{sign}.{mantissa}E{int(exponent) + 1:+03d}"
    assert len(text) == 10, text
    return text


def header(latitude="45.00", longitude="6.00", wavelength="430.00"):
    return [
        b"% NO2 column averaging kernels",
        b"% Latitude (\xb0)                    : " + latitude.rjust(6).encode(),
        b"% Longitude (\xb0)                   : " + longitude.rjust(6).encode(),
        b"% Wavelength (nm)                 : " + wavelength.rjust(6).encode(),
        b"% Year  Fractional day    NO2 column AVK (altitude range: 0.5-59.5km/step 1km)",
    ]


def data_line(year_text, day, kernel_texts):
    line = year_text.rjust(6) + " " + f"{day:12.5f}" + " " * 8
    line += "".join(" " + text.rjust(10) for text in kernel_texts)
    assert len(line) == 687, len(line)
    return line.encode("latin-1")


def sunrise_kernel(level, day):
    return 0.2 + 0.8 * level / 60.0 + 0.001 * day


def sunset_kernel(level, day):
    return 1.1 - 0.9 * level / 60.0 - 0.0005 * day


def write_file(path, lines, line_end=b"\r\n"):
    with open(path, "wb") as handle:
        handle.write(b"".join(line + line_end for line in lines))


def run(interpreter, tool, *arguments):
    return subprocess.run([interpreter, tool, *arguments], capture_output=True, text=True,
                          errors="replace", timeout=300)


def has_matplotlib(interpreter):
    if not interpreter or not os.access(interpreter, os.X_OK):
        return False
    probe = subprocess.run([interpreter, "-c", "import matplotlib, numpy"],
                           capture_output=True)
    return probe.returncode == 0


def plotting_interpreter():
    for candidate in (sys.executable, "/usr/bin/python3", shutil.which("python3")):
        if has_matplotlib(candidate):
            return candidate
    return None


def png_size(path):
    with open(path, "rb") as handle:
        head = handle.read(33)
    check(head[:8] == b"\x89PNG\r\n\x1a\n", f"{path}: no PNG signature")
    check(head[12:16] == b"IHDR", f"{path}: first chunk is not IHDR")
    return struct.unpack(">II", head[16:24])


def pixels_near(image, rgb, tolerance=0.03):
    import numpy as np

    distance = np.abs(image[:, :, :3] - np.array(rgb)).max(axis=2)
    return int((distance <= tolerance).sum())


def site_lines(longitude, measurements):
    """A result file of the given (UT hour, day) measurements, year 2012."""
    lines = header(longitude=longitude)
    for hour, whole_day in measurements:
        day = whole_day + hour / 24.0
        kernel = sunrise_kernel if hour < 12 else sunset_kernel
        lines.append(data_line("2012", day, [exponent_10_4(kernel(k, whole_day))
                                             for k in range(1, 61)]))
    return lines


def test_png(tool, work):
    interpreter = plotting_interpreter()
    if interpreter is None:
        print("SKIP: no python3 with matplotlib (Debian: apt-get install python3-matplotlib)")
        return SKIPPED

    # A year of twilight measurements at a site near 6 degrees east: 06 and 18 UT.
    year = [(6.0, day) for day in range(1, 366, 4)] + [(18.0, day) for day in range(3, 366, 4)]
    result = os.path.join(work, "no2_avk_output.dat")
    write_file(result, site_lines("6.00", year))
    completed = run(interpreter, tool, result)
    check(completed.returncode == 0, f"plot of a result file: exit {completed.returncode}, "
          f"stderr {completed.stderr!r}")
    png = os.path.join(work, "no2_avk_output.png")
    check(completed.stdout.strip() == f"{png}: {len(year)} measurements (92 sunrise, "
          "91 sunset)", f"unexpected report {completed.stdout!r}")
    check(completed.stderr == "", f"unexpected stderr {completed.stderr!r}")
    if os.path.exists(png):
        check(png_size(png) == (WIDTH_PX, HEIGHT_PX), f"PNG size {png_size(png)}")
        check(20_000 < os.path.getsize(png) < 1_000_000, f"PNG of {os.path.getsize(png)} bytes")
        import matplotlib.image

        image = matplotlib.image.imread(png)
        check(pixels_near(image, SUNRISE_RGB) > 200, "no sunrise profile drawn in orange")
        check(pixels_near(image, SUNSET_RGB) > 200, "no sunset profile drawn in blue")
    else:
        check(False, f"{png} not written")

    # Sunrise or sunset by the local mean time of day, UT + longitude / 15 reduced to
    # 0-24 h.  At -117.68 degrees (a 43-character header line 3) local noon is 19:50:50 UT,
    # so 19 UT counts as sunrise, 20 and 21 UT as sunset, and 02 UT (local -5.85 h, 18.15 h
    # of the day before) as sunset.  At 165 degrees local noon is 01:00 UT: 00 UT counts as
    # sunrise, 02 and 12 UT as sunset, 20 UT (31 h, 7 h of the next day) as sunrise.
    cases = [("-117.68", [(2.0, 100), (19.0, 101), (20.0, 102), (21.0, 103)], 1, 3),
             ("165.00", [(0.0, 200), (2.0, 201), (12.0, 202), (20.0, 203)], 2, 2),
             ("0.00", [(12.0, 150), (12.5, 151)], 1, 1)]
    for longitude, measurements, sunrise, sunset in cases:
        path = os.path.join(work, f"site_{longitude}.dat")
        lines = site_lines(longitude, measurements)
        if longitude == "-117.68":
            check(len(lines[2]) == 43, "header line 3 of -117.68 is not 43 characters")
        write_file(path, lines)
        out = os.path.join(work, f"site_{longitude}.png")
        completed = run(interpreter, tool, path, "-o", out, "--profiles", "1")
        expected = f"{out}: {len(measurements)} measurements ({sunrise} sunrise, {sunset} sunset)"
        check(completed.returncode == 0 and completed.stdout.strip() == expected,
              f"longitude {longitude}: got {completed.stdout!r} {completed.stderr!r}, "
              f"want {expected!r}")

    # Fields that no2avk writes for values too wide for them, a three-digit exponent
    # without the letter E, and bare LF line ends all still make a picture.
    odd = header()
    odd.append(data_line("******", 15.25, ["**********", "0.1235+100", "-.1235-101"]
                         + [exponent_10_4(sunrise_kernel(k, 15)) for k in range(4, 61)]))
    odd.append(data_line("2013", 200.75, [exponent_10_4(sunset_kernel(k, 200))
                                         for k in range(1, 61)]))
    path = os.path.join(work, "odd_fields.dat")
    write_file(path, odd, line_end=b"\n")
    completed = run(interpreter, tool, path, "-o", os.path.join(work, "odd.png"))
    check(completed.returncode == 0 and "2 measurements (1 sunrise, 1 sunset)"
          in completed.stdout, f"odd fields: {completed.stdout!r} {completed.stderr!r}")

    # A kernel field that is no number is named by line and columns.
    bad = header() + [data_line("2012", 100.25, ["0.5000E+00"] * 59 + ["abc"])]
    path = os.path.join(work, "bad_kernel.dat")
    write_file(path, bad)
    completed = run(interpreter, tool, path)
    check(completed.returncode == 2 and completed.stderr == (
          f"plot_avk: {path}:6: cannot read 'abc' (columns 678-687) as a kernel value\n"),
          f"bad kernel value: exit {completed.returncode}, stderr {completed.stderr!r}")
    check(not os.path.exists(os.path.join(work, "bad_kernel.png")), "PNG written for a bad file")
    return 0


def has_netcdf_client(interpreter):
    probe = subprocess.run([interpreter, "-c", "import xarray, netCDF4"], capture_output=True)
    return probe.returncode == 0


def write_netcdf_result(path, interpreter, rows):
    """A NetCDF result in the layout of no2avk --netcdf, written with netCDF4 in a child
    interpreter: rows of (time in days since 1970, twilight, kernel function)."""
    script = f"""
import netCDF4, numpy as np
rows = {rows!r}
ds = netCDF4.Dataset({path!r}, "w")
ds.createDimension("time", len(rows))
ds.createDimension("altitude", 60)
time = ds.createVariable("time", "f8", ("time",))
time.units = "days since 1970-01-01 00:00:00"
time.calendar = "proleptic_gregorian"
ds.createVariable("altitude", "f8", ("altitude",))[:] = np.arange(60) + 0.5
ds.createVariable("year", "i4", ("time",))[:] = [2012] * len(rows)
ds.createVariable("day_of_year", "f8", ("time",))[:] = [t - 15340 + 1 for t, _ in rows]
ds.createVariable("twilight", "i1", ("time",))[:] = [w for _, w in rows]
avk = ds.createVariable("avk", "f4", ("time", "altitude"))
levels = np.arange(1, 61) / 60.0
avk[:] = [0.2 + 0.8 * levels if w == 0 else 1.1 - 0.9 * levels for _, w in rows]
time[:] = [t for t, _ in rows]
for name, value in (("latitude", 45.0), ("longitude", 6.0), ("wavelength", 430.0)):
    ds.createVariable(name, "f8", ())[...] = value
ds.Conventions = "CF-1.8"
ds.close()
"""
    subprocess.run([interpreter, "-c", script], check=True)


def test_netcdf(tool, work):
    interpreter = plotting_interpreter()
    if interpreter is None or not has_netcdf_client(interpreter):
        print("SKIP: no python3 with matplotlib, xarray and netCDF4 (Debian: apt-get install "
              "python3-matplotlib python3-xarray python3-netcdf4)")
        return SKIPPED
    # 2012-01-01 is day 15340 since 1970.  The table of each measurement is its twilight
    # value, whatever its hour says: 06 UT marked sunset and 18 UT marked sunrise count
    # as the table says.
    rows = [(15340 + d + 0.25, 0) for d in range(0, 360, 5)]
    rows += [(15340 + d + 0.75, 1) for d in range(2, 360, 5)]
    rows += [(15340 + 100.25, 1), (15340 + 101.75, 0), (15340 + 102.75, 0)]
    path = os.path.join(work, "no2_avk_output.nc")
    write_netcdf_result(path, interpreter, rows)
    completed = run(interpreter, tool, path)
    png = os.path.join(work, "no2_avk_output.png")
    expected = f"{png}: {len(rows)} measurements (74 sunrise, 73 sunset)"
    check(completed.returncode == 0 and completed.stdout.strip() == expected,
          f"NetCDF result: got {completed.stdout!r} {completed.stderr!r}, want {expected!r}")
    if os.path.exists(png):
        check(png_size(png) == (WIDTH_PX, HEIGHT_PX), f"PNG size {png_size(png)}")
        import matplotlib.image

        image = matplotlib.image.imread(png)
        check(pixels_near(image, SUNRISE_RGB) > 200, "no sunrise profile drawn in orange")
        check(pixels_near(image, SUNSET_RGB) > 200, "no sunset profile drawn in blue")

    # A NetCDF file that is no no2avk result is named with what it lacks.
    other = os.path.join(work, "other.nc")
    subprocess.run([interpreter, "-c", "import netCDF4; d = netCDF4.Dataset("
                    f"{other!r}, 'w'); d.createDimension('x', 1); d.close()"], check=True)
    completed = run(interpreter, tool, other)
    check(completed.returncode == 2 and completed.stderr.startswith(
          f"plot_avk: {other}: not a no2avk NetCDF result (no variable avk, "),
          f"other NetCDF file: exit {completed.returncode}, stderr {completed.stderr!r}")
    return 0


def test_errors(tool, work):
    interpreter = sys.executable
    good = header() + [data_line("2012", 100.25, [exponent_10_4(0.5)] * 60)]
    control = [b"NO2 AVK control file", b"", b"", b"Wavelength (nm)", b"430.0"]
    cases = [
        ("missing.dat", None, r"cannot open: No such file or directory"),
        ("empty.dat", [], r"empty file, not a no2avk result file"),
        ("control.dat", control,
         r":1: not a no2avk result file \(line 1 is not '% NO2 column averaging kernels'\)"),
        ("times.dat", [b"2012 100.25", b"2012 100.75"], r":1: not a no2avk result file"),
        ("short_header.dat", header()[:3], r":4: the five header lines end early"),
        ("no_longitude.dat", header()[:2] + [b"% Height (m): 10.00"] + header()[3:],
         r":3: expected the header line '% Longitude \(\.\.\.'"),
        ("header_only.dat", header(), r"no measurements to plot"),
        ("cut_line.dat", good + [good[5][:500]], r":7: a data line has 687 characters, this one 500"),
        ("bare_day.dat", good + [b"2012 100.25"], r":7: a data line has 687 characters, this one 11"),
    ]
    for name, lines, expected in cases:
        path = os.path.join(work, name)
        if lines is not None:
            write_file(path, lines)
        completed = run(interpreter, tool, path)
        stderr_lines = completed.stderr.splitlines()
        check(completed.returncode == 2, f"{name}: exit {completed.returncode}, want 2")
        check(len(stderr_lines) == 1, f"{name}: stderr is not one line: {completed.stderr!r}")
        check(bool(stderr_lines) and stderr_lines[0].startswith(f"plot_avk: {path}")
              and re.search(expected, stderr_lines[0]) is not None,
              f"{name}: stderr {completed.stderr!r}, want /{expected}/")
        check(completed.stdout == "", f"{name}: unexpected stdout {completed.stdout!r}")
        check(not os.path.exists(os.path.splitext(path)[0] + ".png"), f"{name}: PNG written")
    return 0


def main():
    mode, tool = sys.argv[1], sys.argv[2]
    with tempfile.TemporaryDirectory(prefix="plot_avk_test_") as work:
        status = {"png": test_png, "errors": test_errors, "netcdf": test_netcdf}[mode](tool, work)
    if status == SKIPPED:
        return SKIPPED
    print(f"{mode}: {'failed' if failures else 'passed'}")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
