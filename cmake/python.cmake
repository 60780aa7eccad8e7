# The Python package no2avk (python/): an extension module built with pybind11 (Debian
# pybind11-dev, python3-dev) for the interpreter /usr/bin/python3, and plain Python on numpy
# and xarray. NO2AVK_PYTHON: AUTO builds it when pybind11 and the interpreter's headers are
# found, ON insists, OFF leaves it out; the program is built the same way either way.
set(NO2AVK_PYTHON AUTO CACHE STRING
    "Python package no2avk (pybind11 extension): AUTO (built when pybind11 is found), ON, OFF")
set_property(CACHE NO2AVK_PYTHON PROPERTY STRINGS AUTO ON OFF)
# The interpreter the package is built for, tested under and installed for: Debian's, whose
# numpy and xarray are the packages python3-numpy and python3-xarray.
set(NO2AVK_PYTHON_EXECUTABLE /usr/bin/python3 CACHE FILEPATH
    "Python interpreter the package is built for and tested under")
# Where `cmake --install` puts the package, below the prefix: the directory Debian's
# /usr/bin/python3 imports from when the prefix is /usr (any other prefix needs
# PYTHONPATH=PREFIX/lib/python3/dist-packages).
set(NO2AVK_PYTHON_INSTALL_DIR lib/python3/dist-packages CACHE STRING
    "Install directory of the Python package, relative to the prefix")

set(NO2AVK_WITH_PYTHON OFF)
if(NOT NO2AVK_PYTHON STREQUAL "OFF")
  set(python_missing "")
  if(EXISTS "${NO2AVK_PYTHON_EXECUTABLE}")
    set(Python_EXECUTABLE "${NO2AVK_PYTHON_EXECUTABLE}")
    find_package(Python 3.8 QUIET COMPONENTS Interpreter Development.Module)
  endif()
  if(NOT Python_Development.Module_FOUND)
    set(python_missing "${NO2AVK_PYTHON_EXECUTABLE} with its headers (python3-dev)")
  else()
    set(PYBIND11_FINDPYTHON ON)
    find_package(pybind11 2.6 CONFIG QUIET)
    if(pybind11_FOUND)
      set(NO2AVK_WITH_PYTHON ON)
    else()
      set(python_missing "pybind11 (pybind11-dev)")
    endif()
  endif()
  if(NOT NO2AVK_WITH_PYTHON AND NO2AVK_PYTHON STREQUAL "ON")
    message(FATAL_ERROR "NO2AVK_PYTHON is ON but ${python_missing} was not found")
  endif()
endif()
if(NO2AVK_WITH_PYTHON)
  message(STATUS "Python package no2avk: ON (Python ${Python_VERSION}, pybind11 ${pybind11_VERSION})")
else()
  if(NO2AVK_PYTHON STREQUAL "OFF")
    set(python_missing "NO2AVK_PYTHON is OFF")
  else()
    set(python_missing "not found: ${python_missing}")
  endif()
  message(STATUS "Python package no2avk: OFF (${python_missing})")
endif()
