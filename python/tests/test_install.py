"""cmake --install puts the package where /usr/bin/python3 imports it from: below the prefix
in lib/python3/dist-packages, Debian's directory for the prefix /usr, and for any other
prefix through PYTHONPATH."""

import os
import subprocess
import sys

import pytest


def test_an_installed_package_imports_and_computes(tmp_path, make_workdir):
    build, cmake = os.environ.get("NO2AVK_BUILD_DIR"), os.environ.get("NO2AVK_CMAKE")
    if not build or not cmake:
        pytest.skip("NO2AVK_BUILD_DIR and NO2AVK_CMAKE are set by ctest")
    prefix = tmp_path / "prefix"
    subprocess.run([cmake, "--install", build, "--prefix", str(prefix), "--component", "python"],
                   check=True, stdout=subprocess.DEVNULL)
    site_packages = prefix / "lib" / "python3" / "dist-packages"
    assert (site_packages / "no2avk" / "__init__.py").exists()
    directory = make_workdir("installed", "--measurements", "3")
    script = ("import no2avk, sys; ds = no2avk.kernels(sys.argv[1], 45.8, 6.9, 440.0, "
              "['2013-06-01T05:00', '2013-06-01T19:00']); print(no2avk.__file__); "
              "print(ds.twilight.values.tolist())")
    done = subprocess.run([sys.executable, "-c", script, str(directory)], check=True,
                          capture_output=True, text=True, cwd=tmp_path,
                          env={**os.environ, "PYTHONPATH": str(site_packages)})
    module_file, twilights = done.stdout.splitlines()
    assert module_file == str(site_packages / "no2avk" / "__init__.py")
    assert twilights == "[0, 1]"
