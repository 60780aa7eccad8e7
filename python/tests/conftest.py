"""Shared fixtures: the program and the demo-data generator of the build, and working
directories written by the generator."""

import os
import subprocess

import pytest


def _tool(variable):
    path = os.environ.get(variable)
    if not path or not os.path.exists(path):
        pytest.skip(f"{variable} does not name a built program (run the tests through ctest)")
    return path


@pytest.fixture(scope="session")
def program():
    return _tool("NO2AVK_BINARY")


@pytest.fixture(scope="session")
def demogen():
    return _tool("NO2AVK_DEMOGEN")


@pytest.fixture(scope="session")
def make_workdir(tmp_path_factory, demogen):
    """A working directory from no2avk_demogen with the given options."""
    def make(name, *options):
        directory = tmp_path_factory.mktemp(name)
        subprocess.run([demogen, str(directory), *options], check=True, stdout=subprocess.DEVNULL)
        return directory
    return make


@pytest.fixture(scope="session")
def run_program(program):
    """Runs the program in a directory; returns the completed process."""
    def run(directory, *options, check=True):
        done = subprocess.run([program, *options, str(directory)], capture_output=True)
        if check and done.returncode != 0:
            raise AssertionError(f"no2avk {' '.join(options)} exited {done.returncode}: "
                                 f"{done.stderr.decode(errors='replace')}")
        return done
    return run


@pytest.fixture(scope="session")
def run_netcdf(run_program):
    """Runs the program with --netcdf; skips where the build has no NetCDF support, unless
    NO2AVK_REQUIRE_NETCDF_CLIENT is set."""
    def run(directory, *options):
        done = run_program(directory, "--netcdf", *options, check=False)
        if done.returncode == 2 and b"no NetCDF support" in done.stderr:
            if os.environ.get("NO2AVK_REQUIRE_NETCDF_CLIENT"):
                raise AssertionError("the program has no NetCDF support")
            pytest.skip("the program is built without NetCDF support")
        assert done.returncode == 0, done.stderr.decode(errors="replace")
        return directory / "no2_avk_output.nc"
    return run
