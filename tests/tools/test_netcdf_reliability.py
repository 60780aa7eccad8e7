"""The NetCDF run (no2avk --netcdf) under hostile conditions, one mode per fault, run by CTest.

    test_netcdf_reliability.py MODE NO2AVK DEMOGEN

    closed_stderr   run with standard error closed: NCLOGGING=1 --netcdf gives a file that
                    ncdump reads, a text run with a warning the same result as with it open
    append          the result opened for appending by netCDF4-python and by xarray
    address_space   ulimit -v from 16 MB to 200 MB in 4 MB steps: no death by a signal, at
                    most one line, and a failure says "out of memory"
    out_of_memory   500,000 measurements under limits from 136 MB to 260 MB: a failure, where
                    the in-memory file cannot grow among others, says "out of memory"
    thread_limit    no thread can be started (RLIMIT_NPROC of 1, as user nobody): the run
                    loads its libraries on the main thread and succeeds
    opened_files    what the run opens (strace) with a named pipe .ncrc in HOME and in the
                    current directory and a file_image_0 there: the files of its directory,
                    the libraries and the system's own, nothing else; file_image_0 untouched
    far_year        a time file with the year 2013000: the file opens in xarray, that time
                    is NaT, the year is the fill value

Exit status 0 passed, 1 failed, 77 skipped (a client or tool missing). With
NO2AVK_REQUIRE_NETCDF_CLIENT set (CI), a missing Python client is a failure.
"""

import os
import re
import resource
import shutil
import signal
import stat
import subprocess
import sys
import tempfile

SKIPPED = 77
TIMEOUT = 60
failures = []


def check(condition, message):
    if not condition:
        failures.append(message)
        print(f"FAILED: {message}")


def skip(reason, client=False):
    if client and os.environ.get("NO2AVK_REQUIRE_NETCDF_CLIENT"):
        print(f"FAILED: {reason}, and NO2AVK_REQUIRE_NETCDF_CLIENT is set")
        return 1
    print(f"SKIP: {reason}")
    return SKIPPED


def make_workdir(demogen, work, *options):
    os.makedirs(work, exist_ok=True)
    subprocess.run([demogen, work, *options], check=True, stdout=subprocess.DEVNULL)


def run(command, cwd, env=None, preexec_fn=None, timeout=TIMEOUT):
    """The run's status (negative: the signal that ended it) and standard error, or None
    for a run that did not end within the timeout."""
    try:
        result = subprocess.run(command, cwd=cwd, env=env, preexec_fn=preexec_fn,
                                capture_output=True, text=True, timeout=timeout)
    except subprocess.TimeoutExpired:
        return None, ""
    return result.returncode, result.stderr


def close_standard_error():
    os.close(2)


def test_closed_stderr(no2avk, demogen, work):
    if shutil.which("ncdump") is None:
        return skip("no ncdump (netcdf-bin)")
    make_workdir(demogen, work, "--measurements", "3000")
    # The netCDF library's log, with nowhere to go, must not go into the result.
    env = dict(os.environ, NCLOGGING="1", NCTRACING="1")
    status, _ = run([no2avk, "--netcdf", work], work, env, close_standard_error)
    check(status == 0, f"--netcdf with standard error closed exited {status}")
    header = subprocess.run(["ncdump", "-h", os.path.join(work, "no2_avk_output.nc")],
                            capture_output=True, text=True)
    check(header.returncode == 0, f"ncdump -h of the result: {header.stderr.strip()}")

    # A warning (a line of the time file with a third number) written while standard
    # error is closed changes nothing in the text result.
    with open(os.path.join(work, "meas_times.dat"), "a") as times:
        times.write("2013 100.5 7\n")
    status, err = run([no2avk, work], work)
    check(status == 0 and "warning" in err, f"the text run exited {status}: {err}")
    with open(os.path.join(work, "no2_avk_output.dat"), "rb") as f:
        expected = f.read()
    status, _ = run([no2avk, work], work, None, close_standard_error)
    with open(os.path.join(work, "no2_avk_output.dat"), "rb") as f:
        result = f.read()
    check(status == 0, f"the text run with standard error closed exited {status}")
    check(result == expected, "the text result with standard error closed differs")
    return 0


def test_append(no2avk, demogen, work):
    try:
        import netCDF4
        import numpy as np
        import xarray as xr
    except ImportError as missing:
        return skip(f"no {missing.name} for {sys.executable}", client=True)
    make_workdir(demogen, work, "--measurements", "1000")
    status, err = run([no2avk, "--netcdf", work], work)
    check(status == 0, f"--netcdf exited {status}: {err}")
    path = os.path.join(work, "no2_avk_output.nc")
    try:
        with netCDF4.Dataset(path, "a") as ds:
            flag = ds.createVariable("quality_flag", "i1", ("time",))
            flag[:] = np.ones(len(ds.dimensions["time"]), dtype="i1")
    except OSError as error:
        check(False, f"netCDF4.Dataset(path, 'a'): {error}")
    try:
        with xr.open_dataset(path) as ds:
            smoothed = (ds.avk * 1.0e15).sum("altitude").load()
        xr.Dataset({"smoothed_column": smoothed}).to_netcdf(path, mode="a")
        with xr.open_dataset(path) as ds:
            check("quality_flag" in ds and "smoothed_column" in ds,
                  f"the appended variables are not there: {list(ds.data_vars)}")
    except (OSError, RuntimeError, ValueError) as error:
        check(False, f"xarray to_netcdf(mode='a'): {error}")
    return 0


def address_space_limit(limit):
    return lambda: resource.setrlimit(resource.RLIMIT_AS, (limit, limit))


def sanitized():
    """A sanitizer build: its shadow memory needs more address space, and its leak check a
    thread of its own at exit and no tracer."""
    return os.environ.get("NO2AVK_TEST_SANITIZED") == "1"


def sweep_address_space(no2avk, work, megabytes_from, megabytes_to, step):
    if sanitized():
        return skip("the sanitizer's shadow memory needs more address space")
    one_report = re.compile(r"no2avk: ([^:\n]+: )?out of memory[^\n]*\n")
    for megabytes in range(megabytes_from, megabytes_to + 1, step):
        status, err = run([no2avk, "--netcdf", work], work, None,
                          address_space_limit(megabytes << 20))
        where = f"under ulimit -v of {megabytes} MB"
        check(status is not None, f"{where}: no end within {TIMEOUT} s")
        if status is None:
            continue
        check(status >= 0, f"{where}: ended by signal {-status}")
        check(status in (0, 2), f"{where}: status {status}")
        check(err.count("\n") <= 1, f"{where}: {err.count(chr(10))} lines: {err[:300]!r}")
        if status == 2:
            check(one_report.fullmatch(err) is not None, f"{where}: {err!r}")
    return 0


def test_address_space(no2avk, demogen, work):
    make_workdir(demogen, work, "--measurements", "40000")
    return sweep_address_space(no2avk, work, 16, 200, 4)


def test_out_of_memory(no2avk, demogen, work):
    make_workdir(demogen, work, "--measurements", "500000")
    return sweep_address_space(no2avk, work, 136, 260, 2)


def test_thread_limit(no2avk, demogen, work):
    if sanitized():
        return skip("the sanitizer's leak check needs a thread at exit")
    # RLIMIT_NPROC does not bind the superuser: the run is made as user nobody then.
    nobody = 65534
    as_root = os.geteuid() == 0
    os.chmod(work, 0o777)
    make_workdir(demogen, os.path.join(work, "w"), "--measurements", "40000")
    if as_root:
        for root, dirs, files in os.walk(work):
            for name in dirs + files:
                os.chown(os.path.join(root, name), nobody, nobody)
        os.chown(work, nobody, nobody)

    def one_process():
        if as_root:
            os.setgroups([])
            os.setgid(nobody)
            os.setuid(nobody)
        resource.setrlimit(resource.RLIMIT_NPROC, (1, 1))

    status, err = run([no2avk, "--netcdf", "w"], work, None, one_process)
    check(status == 0, f"--netcdf without threads exited {status}: {err!r}")
    check(err == "", f"--netcdf without threads wrote {err!r}")
    with open(os.path.join(work, "w", "no2_avk_output.nc"), "rb") as f:
        check(f.read(4)[1:] == b"HDF", "no NetCDF-4 result")
    return 0


def opened_paths(log):
    """Every path the run opened or tried to open, with the outcome."""
    opened = re.compile(r'open(?:at)?\((?:AT_FDCWD, )?"([^"]*)".*\) = (-?\d+)')
    found = []
    with open(log) as f:
        for line in f:
            match = opened.search(line)
            if match:
                found.append((match.group(1), int(match.group(2))))
    return found


def test_opened_files(no2avk, demogen, work):
    if shutil.which("strace") is None:
        return skip("no strace")
    if sanitized():
        return skip("the sanitizer's leak check does not run under a tracer")
    home = os.path.join(work, "home")
    current = os.path.join(work, "current")
    data = os.path.join(work, "data")
    for directory in (home, current):
        os.makedirs(directory)
        os.mkfifo(os.path.join(directory, ".ncrc"))
    os.makedirs(os.path.join(home, ".aws"))
    os.mkfifo(os.path.join(home, ".aws", "config"))
    probe = os.path.join(current, "file_image_0")
    with open(probe, "w") as f:
        f.write("a file of the user's\n")
    before = os.stat(probe)
    make_workdir(demogen, data, "--measurements", "1000")
    log = os.path.join(work, "strace.log")
    env = dict(os.environ, HOME=home)
    status, err = run(["strace", "-f", "-e", "trace=open,openat", "-o", log, no2avk,
                       "--netcdf", data], current, env, timeout=30)
    check(status == 0, f"--netcdf under strace: status {status} {err!r}")
    after = os.stat(probe)
    check((after.st_mtime_ns, after.st_size) == (before.st_mtime_ns, before.st_size),
          "file_image_0 of the current directory changed")
    for path, outcome in opened_paths(log):
        where = os.path.realpath(os.path.join(current, path))
        system = (re.search(r"\.so(\.[0-9.]+)?$", path) or path.startswith("/proc/")
                  or path.startswith("/sys/") or path.startswith("/dev/null/")
                  or path in ("/etc/ld.so.cache", "/etc/localtime", "/dev/null")
                  or path.startswith("/usr/lib/locale") or path.startswith("/usr/share/locale")
                  or path.startswith("/etc/gconv") or "gconv" in path)
        own = where.startswith(os.path.realpath(data) + os.sep) or where == os.path.realpath(data)
        check(system or own, f"opened {path!r} (result {outcome}), outside the run's files")
    return 0


def test_far_year(no2avk, demogen, work):
    try:
        import numpy as np
        import xarray as xr
    except ImportError as missing:
        return skip(f"no {missing.name} for {sys.executable}", client=True)
    make_workdir(demogen, work, "--time-file", "times.dat", "--measurements", "3")
    with open(os.path.join(work, "times.dat"), "w") as f:
        f.write("2013 100.5\n2013000 7.3\n1600 50.25\n2013 200.75\n")
    status, err = run([no2avk, "--netcdf", work], work)
    check(status == 0, f"--netcdf exited {status}: {err}")
    try:
        with xr.open_dataset(os.path.join(work, "no2_avk_output.nc")) as ds:
            # The rows in time order; each found by its line in the time file.
            row = {int(number): j for j, number in enumerate(ds.measurement.values)}
            times = ds.time.values[[row[1], row[2], row[3], row[4]]]
            years = ds.year.values[[row[1], row[2], row[3], row[4]]]
            check(np.isnat(times[1]) and np.isnat(times[2]),
                  f"years 2013000 and 1600 are not NaT: {times}")
            check(str(times[0]).startswith("2013-04-10T12") and
                  str(times[3]).startswith("2013-07-19T18"), f"the other times: {times}")
            check(bool(np.isnan(years[1])), f"year 2013000 as {years[1]}")
            check(int(years[2]) == 1600, f"year 1600 as {years[2]}")
    except (OverflowError, ValueError) as error:
        check(False, f"xr.open_dataset: {type(error).__name__}: {error}")
    return 0


MODES = {
    "closed_stderr": test_closed_stderr,
    "append": test_append,
    "address_space": test_address_space,
    "out_of_memory": test_out_of_memory,
    "thread_limit": test_thread_limit,
    "opened_files": test_opened_files,
    "far_year": test_far_year,
}


def main():
    mode, no2avk, demogen = sys.argv[1:4]
    no2avk, demogen = os.path.abspath(no2avk), os.path.abspath(demogen)
    work = tempfile.mkdtemp(prefix="no2avk_netcdf_faults_")
    try:
        status = MODES[mode](no2avk, demogen, work)
    finally:
        shutil.rmtree(work, ignore_errors=True)
    if status == 0 and failures:
        print(f"{len(failures)} check(s) failed")
        return 1
    return status


if __name__ == "__main__":
    sys.exit(main())
