#!/usr/bin/python3
"""Times the Python package against the program on one demo directory of N measurements
(500,000 by default), medians of R repetitions, interleaved so that both see the same
state of the machine:

  - Tables(dir) against the program's start-up (a run of one measurement);
  - kernels() of N measurements with the tables loaded once, and its computation alone
    (the extension's call, without building the Dataset), against the program's
    measurement loop alone (a run of N measurements less a run of one);
  - smooth() of N measurements with a 60-layer profile, one for all and a daily series;
  - the peak memory of kernels() (numpy's allocations, traced) against the float64 avk
    array it returns, and the growth of the process's resident size in a fresh process;
  - what a user does today: no2avk --netcdf and xr.open_dataset(...).load().

Usage: bench/python_bench.py [--build DIR] [--measurements N] [--runs R] [--dir WORKDIR]
(DIR: a build directory with the Python package, default build-bench, else build).
"""

import argparse
import os
import statistics
import subprocess
import sys
import tempfile
import time
import tracemalloc


def parse_arguments():
    root = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
    default_build = next((os.path.join(root, name) for name in ("build-bench", "build")
                          if os.path.isdir(os.path.join(root, name, "python", "no2avk"))),
                         os.path.join(root, "build-bench"))
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--build", default=default_build)
    parser.add_argument("--measurements", type=int, default=500_000)
    parser.add_argument("--runs", type=int, default=5)
    parser.add_argument("--dir", help="working directory (default: a temporary one)")
    parser.add_argument("--child-memory", nargs=2, help=argparse.SUPPRESS)
    return parser.parse_args()


def median_time(function, runs):
    samples = []
    for _ in range(runs):
        start = time.perf_counter()
        function()
        samples.append(time.perf_counter() - start)
    return statistics.median(samples)


def run(command, **kwargs):
    subprocess.run(command, check=True, stdout=subprocess.DEVNULL, **kwargs)


def read_times(path):
    import numpy as np

    data = np.loadtxt(path, dtype=np.float64) if os.path.getsize(path) else np.empty((0, 2))
    return np.ascontiguousarray(data[:, 0]), np.ascontiguousarray(data[:, 1])


def write_one_measurement(directory, source):
    """A copy of the working directory's control file and first time line in `directory`,
    with links to its reference files: the program's start-up, measured by a run of one."""
    os.makedirs(directory, exist_ok=True)
    for name in os.listdir(source):
        if name.startswith(("no2_avk_s", "albedo_", "input_file")):
            target = os.path.join(directory, name)
            if not os.path.exists(target):
                os.symlink(os.path.join(source, name), target)
    with open(os.path.join(source, "meas_times.dat")) as full:
        first = full.readline()
    with open(os.path.join(directory, "meas_times.dat"), "w") as one:
        one.write(first)


def resident_bytes(field):
    """VmRSS or VmHWM (the peak since the last reset) of this process, in bytes."""
    with open("/proc/self/status") as status:
        for line in status:
            if line.startswith(field + ":"):
                return int(line.split()[1]) * 1024
    raise RuntimeError(f"no {field} in /proc/self/status")


def child_memory(build, directory):
    """In a fresh process: the time of its first kernels() call, the growth of the peak
    resident size during it (the peak reset just before), and the size of the avk array
    it returned."""
    import no2avk

    years, days = read_times(os.path.join(directory, "meas_times.dat"))
    tables = no2avk.Tables(directory)
    with open("/proc/self/clear_refs", "w") as clear:
        clear.write("5")  # resets VmHWM to the current resident size
    before = resident_bytes("VmRSS")
    start = time.perf_counter()
    result = no2avk.kernels(tables, 45.8, 6.9, 440.0, (years, days))
    elapsed = time.perf_counter() - start
    print(resident_bytes("VmHWM") - before, result.avk.nbytes, elapsed)


def main():
    arguments = parse_arguments()
    sys.path.insert(0, os.path.join(arguments.build, "python"))
    if arguments.child_memory:
        child_memory(*arguments.child_memory)
        return
    import numpy as np
    import xarray as xr

    import no2avk

    program = os.path.join(arguments.build, "no2avk")
    demogen = os.path.join(arguments.build, "no2avk_demogen")
    scratch = tempfile.TemporaryDirectory(prefix="no2avk_python_bench.")
    directory = arguments.dir or os.path.join(scratch.name, "work")
    n = arguments.measurements
    if not os.path.exists(os.path.join(directory, "meas_times.dat")):
        run([demogen, directory, "--measurements", str(n)])
    one = os.path.join(scratch.name, "one")
    write_one_measurement(one, directory)
    years, days = read_times(os.path.join(directory, "meas_times.dat"))
    runs = arguments.runs
    print(f"Python package no2avk {no2avk.__version__}, {n} measurements, medians of {runs}")

    # Interleaved: each repetition times every step once.
    samples = {key: [] for key in ("startup", "tables", "site_tables", "run", "kernels", "compute",
                                   "smooth", "smooth_series", "netcdf", "open")}

    def timed(key, function):
        start = time.perf_counter()
        value = function()
        samples[key].append(time.perf_counter() - start)
        return value

    count = days.size
    outputs = (np.empty((count, 60)), np.empty(count, dtype=np.int8), np.empty(count),
               np.empty(count), np.empty(count))
    heights = np.arange(60) + 0.5
    profile = xr.DataArray(np.linspace(1e15, 1e13, 60), dims="altitude",
                           coords={"altitude": heights}, attrs={"units": "molec cm-2"})
    series_times = (np.datetime64("2012-12-31", "ns")
                    + np.arange(0, 3 * 366) * np.timedelta64(1, "D"))
    series = xr.DataArray(np.outer(1 + 0.1 * np.sin(np.arange(series_times.size)), profile.values),
                          dims=("time", "altitude"),
                          coords={"time": series_times, "altitude": heights},
                          attrs={"units": "molec cm-2"})
    have_netcdf = subprocess.run([program, "--netcdf", one], capture_output=True).returncode == 0
    for _ in range(runs):
        timed("startup", lambda: run([program, one]))
        tables = timed("tables", lambda: no2avk.Tables(directory))
        timed("site_tables", lambda: no2avk.Tables(directory, latitude=45.8, longitude=6.9,
                                                   wavelength=440.0))
        timed("run", lambda: run([program, directory]))
        result = timed("kernels", lambda: no2avk.kernels(tables, 45.8, 6.9, 440.0, (years, days)))
        timed("compute", lambda: no2avk._native.compute_kernels(
            tables._native, 45.8, 6.9, 440.0, None, False, years, days, *outputs))
        timed("smooth", lambda: no2avk.smooth(result, profile))
        timed("smooth_series", lambda: no2avk.smooth(result, series))
        if have_netcdf:
            timed("netcdf", lambda: run([program, "--netcdf", directory]))
            timed("open", lambda: xr.open_dataset(os.path.join(directory, "no2_avk_output.nc"))
                  .load().close())
        del result

    m = {key: statistics.median(values) for key, values in samples.items() if values}
    loop = m["run"] - m["startup"]
    print(f"  Tables(dir)                           {m['tables'] * 1e3:9.1f} ms")
    print(f"  Tables(dir, latitude=, longitude=, wavelength=) {m['site_tables'] * 1e3:.1f} ms")
    print(f"  program start-up (a run of one)       {m['startup'] * 1e3:9.1f} ms"
          f"   Tables / start-up {m['tables'] / m['startup']:.2f}, for one site "
          f"{m['site_tables'] / m['startup']:.2f} (target: at most 1)")
    print(f"  kernels() of {n}                {m['kernels'] * 1e3:9.1f} ms   (target: 300 ms)")
    print(f"    its computation alone               {m['compute'] * 1e3:9.1f} ms")
    print(f"  program: run of {n}             {m['run'] * 1e3:9.1f} ms")
    print(f"    its measurement loop (run - start-up) {loop * 1e3:7.1f} ms"
          f"   kernels() / loop {m['kernels'] / loop:.2f} (target: at most 1.5)")
    print(f"  smooth(), one 60-layer profile        {m['smooth'] * 1e3:9.1f} ms   (target: 500 ms)")
    print(f"  smooth(), a daily series of profiles  {m['smooth_series'] * 1e3:9.1f} ms")
    if "netcdf" in m:
        print(f"  today: no2avk --netcdf                {m['netcdf'] * 1e3:9.1f} ms")
        print(f"         + xr.open_dataset().load()     {m['open'] * 1e3:9.1f} ms"
              f"   together {(m['netcdf'] + m['open']) * 1e3:.1f} ms")

    tables = no2avk.Tables(directory)
    tracemalloc.start()
    result = no2avk.kernels(tables, 45.8, 6.9, 440.0, (years, days))
    peak = tracemalloc.get_traced_memory()[1]
    tracemalloc.stop()
    avk_bytes = result.avk.nbytes
    print(f"  kernels() peak of traced allocations  {peak / 2**20:9.1f} MiB"
          f"   / avk array {avk_bytes / 2**20:.1f} MiB = {peak / avk_bytes:.3f}"
          " (target: at most 1.2)")
    child = subprocess.run([sys.executable, os.path.abspath(__file__), "--build", arguments.build,
                            "--child-memory", arguments.build, directory],
                           check=True, capture_output=True, text=True)
    growth, child_avk, first_call = child.stdout.split()
    growth, child_avk = int(growth), int(child_avk)
    print(f"  kernels() peak resident growth        {growth / 2**20:9.1f} MiB"
          f"   / avk array = {growth / child_avk:.3f}   (in a fresh process)")
    print(f"  kernels(), the first call of a process {float(first_call) * 1e3:8.1f} ms"
          "   (the system's first pages of the output)")


if __name__ == "__main__":
    main()
