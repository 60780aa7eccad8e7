#!/usr/bin/env bash
# Memcheck in CI: a full run of the program on a small generated demo directory under
# valgrind must be free of memory errors and leaks, and give the same result file as the
# run without valgrind; so must a NetCDF run (where the program is built with the netCDF
# library). The paths that end early (a range message, a file error after the kernel
# tables have been loaded) are checked the same way. The build is the preset "valgrind",
# in build-valgrind/. .ci/valgrind.supp names the reports that belong to the system: some
# glibc versions report 160 bytes of the dependency list of a library loaded by dlopen
# as lost (glibc-dlopen-dependency-list).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build="$root/build-valgrind"

cd "$root"
cmake --preset valgrind >/dev/null
cmake --build --preset valgrind ${NO2AVK_CI_JOBS:+--parallel "$NO2AVK_CI_JOBS"}

work=$(mktemp -d "${TMPDIR:-/tmp}/no2avk-valgrind-XXXXXX")
trap 'rm -rf "$work"' EXIT
demo="$work/demo"
mkdir -p "$demo"
"$build/no2avk_demogen" "$demo" --measurements 40 >/dev/null

# Status 99 is valgrind's own (an error or a leak); the program's statuses are 0, 1 and 2.
memcheck() {
  local expected=$1 log=$2
  shift 2
  local status=0
  valgrind --error-exitcode=99 --suppressions="$root/.ci/valgrind.supp" --leak-check=full --show-leak-kinds=definite,indirect,possible \
    --errors-for-leak-kinds=definite,indirect,possible --track-origins=yes \
    --log-file="$log" "$@" >"$log.out" 2>"$log.err" || status=$?
  if [ "$status" -ne "$expected" ]; then
    echo "!! valgrind run of '$*' ended with status $status, expected $expected:"
    cat "$log" "$log.err"
    exit 1
  fi
}

echo "-- memcheck: full demo run"
memcheck 0 "$work/full.log" "$build/no2avk" "$demo"
cp "$demo/no2_avk_output.dat" "$work/result-valgrind.dat"
"$build/no2avk" "$demo"
if ! cmp -s "$demo/no2_avk_output.dat" "$work/result-valgrind.dat"; then
  echo "!! the result file under valgrind differs from the one of a plain run"
  exit 1
fi
echo "   clean; $(wc -c <"$work/result-valgrind.dat") bytes, the same as a plain run"

if [ -f "$build/no2avk_netcdf.so" ]; then
  echo "-- memcheck: the NetCDF result of the demo (--netcdf)"
  memcheck 0 "$work/netcdf.log" "$build/no2avk" --netcdf "$demo"
  cp "$demo/no2_avk_output.nc" "$work/result-valgrind.nc"
  "$build/no2avk" --netcdf "$demo"
  if [ "$(head -c 4 "$work/result-valgrind.nc" | tail -c 3)" != HDF ] ||
    [ "$(wc -c <"$work/result-valgrind.nc")" != "$(wc -c <"$demo/no2_avk_output.nc")" ]; then
    echo "!! the NetCDF result under valgrind is not the one of a plain run"
    exit 1
  fi
  echo "   clean; $(wc -c <"$work/result-valgrind.nc") bytes, the size of a plain run's"
fi

control="$demo/input_file_no2_avk.dat"
cp "$control" "$work/control.saved"

echo "-- memcheck: a range message"
sed '4s/.*/600.0/' "$work/control.saved" >"$control"
memcheck 1 "$work/range.log" "$build/no2avk" "$demo"
grep -q 'WAVELENGTH' "$work/range.log.out" || { echo "!! no range message"; exit 1; }
cp "$work/control.saved" "$control"

echo "-- memcheck: a file error after the kernel tables are loaded"
mv "$demo/albedo_06_380nm.dat" "$work/"
memcheck 2 "$work/error.log" "$build/no2avk" "$demo"
grep -q 'albedo_06_380nm.dat' "$work/error.log.err" || { echo "!! no report"; exit 1; }
mv "$work/albedo_06_380nm.dat" "$demo/"

echo "-- memcheck: clean"
