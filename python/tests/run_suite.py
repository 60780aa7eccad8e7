"""Runs one pytest suite of the Python package for ctest: status 77 (a skip) where pytest,
numpy or xarray is missing, unless NO2AVK_REQUIRE_PYTHON_TESTS is set (as CI sets it)."""

import os
import sys

try:
    import numpy  # noqa: F401
    import pytest
    import xarray  # noqa: F401
except ImportError as missing:
    print(f"{missing}: the Python package's tests need python3-pytest, python3-numpy and "
          "python3-xarray")
    sys.exit(1 if os.environ.get("NO2AVK_REQUIRE_PYTHON_TESTS") else 77)

sys.exit(pytest.main(["-q", "-p", "no:cacheprovider", *sys.argv[1:]]))
