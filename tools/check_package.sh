#!/usr/bin/env bash
# Builds the Debian package of a build directory and checks it: the contents list holds
# the program, the demo-data generator and the man page, and for a build with NetCDF
# support the NetCDF writer module (nothing outside the package's own places); the
# dependencies, computed by dpkg-shlibdeps with their versions, are the C and C++ runtime
# and, with the module, the netCDF runtime, HDF5 and zlib; the ISA-L runtime is
# recommended where the module is built with it, and nothing otherwise; and the packaged
# program, unpacked into a scratch directory, runs the demo (with --netcdf too).
#
# Usage: tools/check_package.sh [BUILD_DIR]      (default: build)
# Leaves the package in BUILD_DIR/package/. Installs nothing into the system.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=$(cd "${1:-$root/build}" && pwd)
config="$build/CPackConfig.cmake"
[ -f "$config" ] || { echo "check_package: $build is not a configured build directory" >&2; exit 2; }
for tool in cpack dpkg-deb; do
  command -v "$tool" >/dev/null || { echo "check_package: $tool is not installed" >&2; exit 2; }
done

failures=0
fail() { echo "FAILED: $*"; failures=$((failures + 1)); }

version=$(sed -n 's/^set(CPACK_PACKAGE_VERSION "\(.*\)")$/\1/p' "$config")
echo "== building the package of $build (version $version)"
cmake --build "$build" -j4
rm -rf "$build/package"
cpack -G DEB --config "$config" -B "$build/package" >"$build/package.log" 2>&1 ||
  { cat "$build/package.log"; echo "FAILED: cpack -G DEB" >&2; exit 1; }
shopt -s nullglob
debs=("$build"/package/no2avk_*.deb)
[ ${#debs[@]} -eq 1 ] || { echo "FAILED: expected one no2avk_*.deb, found ${#debs[@]}" >&2; exit 1; }
deb=${debs[0]}
echo "package: $deb"

echo "== contents"
listing=$(dpkg-deb -c "$deb")
echo "$listing"
paths=$(awk '{print $6}' <<<"$listing")
mode_of() { awk -v p="$1" '$6 == p {print $1}' <<<"$listing"; }
for program in ./usr/bin/no2avk ./usr/bin/no2avk_demogen ./usr/share/no2avk/plot_avk.py; do
  mode=$(mode_of "$program")
  [[ $mode == -rwxr-xr-x ]] || fail "$program missing or not executable (mode '$mode')"
done
grep -qx -e './usr/share/man/man1/no2avk.1.gz' -e './usr/share/man/man1/no2avk.1' <<<"$paths" ||
  fail "no man page in ./usr/share/man/man1"
grep -qx -e './usr/share/man/man1/no2avk_demogen.1.gz' -e './usr/share/man/man1/no2avk_demogen.1' \
  <<<"$paths" || fail "no man page of no2avk_demogen in ./usr/share/man/man1"
grep -qx './usr/share/doc/no2avk/README.md' <<<"$paths" || fail "no README in ./usr/share/doc/no2avk"
grep -qx './usr/share/doc/no2avk/doc/formats.md' <<<"$paths" || fail "no doc/ pages in ./usr/share/doc/no2avk/doc"
grep -qx './usr/share/doc/no2avk/copyright' <<<"$paths" || fail "no copyright file in ./usr/share/doc/no2avk"
stray=$(grep -vx -e './' -e './usr/' -e './usr/bin/' -e './usr/bin/no2avk' \
  -e './usr/bin/no2avk_demogen' -e './usr/lib/' -e './usr/lib/[a-z0-9_-]*/' \
  -e './usr/lib/\([a-z0-9_-]*/\)\?no2avk/' \
  -e './usr/lib/\([a-z0-9_-]*/\)\?no2avk/no2avk_netcdf\(_zlib\)\?\.so' \
  -e './usr/share/' -e './usr/share/man/' \
  -e './usr/share/man/man1/' -e './usr/share/man/man1/no2avk\(_demogen\)\?\.1\(\.gz\)\?' \
  -e './usr/share/doc/' -e './usr/share/doc/no2avk/.*' -e './usr/share/no2avk/.*' <<<"$paths" || true)
[ -z "$stray" ] || fail "files outside the package's places: $(tr '\n' ' ' <<<"$stray")"
owners=$(awk '$2 != "root/root"' <<<"$listing")
[ -z "$owners" ] || fail "entries not owned by root/root: $owners"

echo "== control fields"
dpkg-deb -f "$deb" Package Version Architecture Maintainer Depends Recommends Suggests
[ "$(dpkg-deb -f "$deb" Package)" = no2avk ] || fail "package name is not no2avk"
[ "$(dpkg-deb -f "$deb" Version)" = "$version" ] || fail "package version is not $version"
[ -n "$(dpkg-deb -f "$deb" Maintainer)" ] || fail "no Maintainer field"
depends=$(dpkg-deb -f "$deb" Depends)
[ -n "$depends" ] || fail "no Depends field (the C++ runtime must be named)"
# A build with NetCDF support packages the writer module (and, with ISA-L, its twin
# without it); the module's libraries are then dependencies.
module=$(grep -x './usr/lib/\([a-z0-9_-]*/\)\?no2avk/no2avk_netcdf\.so' <<<"$paths" || true)
with_netcdf=no
[ -z "$module" ] || with_netcdf=yes
with_isal=no
grep -qx './usr/lib/\([a-z0-9_-]*/\)\?no2avk/no2avk_netcdf_zlib\.so' <<<"$paths" && with_isal=yes
echo "built with NetCDF support: $with_netcdf, with ISA-L: $with_isal"
# dpkg-shlibdeps names the C library with the version the program needs.
[[ $depends == *'libc6 (>= '* ]] || fail "Depends '$depends' not computed by dpkg-shlibdeps"
seen=" "
IFS=',' read -ra items <<<"$depends"
for item in "${items[@]}"; do
  name=$(awk '{print $1}' <<<"$item")
  case $name in
    libc6 | libgcc-s1 | libstdc++6) ;;
    libnetcdf[0-9]* | libhdf5-[0-9]* | zlib1g)
      [ $with_netcdf = yes ] || fail "dependency '$item' of a program without NetCDF support"
      case $name in libnetcdf*) seen+="netcdf " ;; libhdf5*) seen+="hdf5 " ;; *) seen+="zlib " ;; esac ;;
    *) fail "unexpected dependency '$item'" ;;
  esac
done
if [ $with_netcdf = yes ]; then
  for library in netcdf hdf5 zlib; do
    [[ $seen == *" $library "* ]] || fail "no dependency on the $library runtime (Depends: $depends)"
  done
fi
# The module with ISA-L writes the NetCDF result faster, its twin with zlib where the ISA-L
# runtime is missing: that runtime is recommended, never depended on.
recommends=$(dpkg-deb -f "$deb" Recommends)
if [ $with_isal = yes ]; then
  [[ $recommends =~ ^libisal[0-9]+( \(.*\))?$ ]] ||
    fail "Recommends is '$recommends', not the ISA-L runtime alone"
else
  [ -z "$recommends" ] || fail "Recommends '$recommends' of a program without ISA-L"
fi

echo "== the unpacked program"
scratch=$(mktemp -d "${TMPDIR:-/tmp}/no2avk_package.XXXXXX")
trap 'rm -rf "$scratch"' EXIT
dpkg-deb -x "$deb" "$scratch/root"
bin="$scratch/root/usr/bin"
if command -v ldd >/dev/null; then
  for file in "$bin/no2avk" ${module:+"$scratch/root/$module"}; do
    if ldd "$file" | grep -q 'not found'; then
      fail "libraries of $file not found: $(ldd "$file" | grep 'not found')"
    fi
  done
  # The program itself starts without the libraries of the NetCDF result.
  if ldd "$bin/no2avk" | grep -qE 'libnetcdf|libhdf5|libz\.|libisal'; then
    fail "the program is linked against a library of the NetCDF writer: $(ldd "$bin/no2avk")"
  fi
fi
reported=$("$bin/no2avk" --version 2>&1) || fail "no2avk --version exited $?"
[[ $reported == *"$version"* ]] || fail "no2avk --version says '$reported', not $version"
echo "no2avk --version: $reported"
measurements=5
if "$bin/no2avk_demogen" "$scratch/work" --measurements $measurements >/dev/null; then
  "$bin/no2avk" "$scratch/work" || fail "no2avk DIR on the demo directory exited $?"
  result="$scratch/work/no2_avk_output.dat"
  expected=$((244 + 689 * measurements))
  size=$(stat -c %s "$result" 2>/dev/null || echo missing)
  [ "$size" = "$expected" ] || fail "result file of $size bytes, want $expected"
  echo "demo run: $measurements measurements, $size bytes"
  if [ $with_netcdf = yes ]; then
    "$bin/no2avk" --netcdf "$scratch/work" || fail "no2avk --netcdf DIR exited $?"
    head -c 4 "$scratch/work/no2_avk_output.nc" 2>/dev/null | grep -aq HDF ||
      fail "no NetCDF-4 result from no2avk --netcdf"
    echo "demo run with --netcdf: $(stat -c %s "$scratch/work/no2_avk_output.nc") bytes"
  else
    status=0
    "$bin/no2avk" --netcdf "$scratch/work" 2>/dev/null || status=$?
    [ $status = 2 ] || fail "no2avk --netcdf without NetCDF support exited $status, not 2"
  fi
else
  fail "no2avk_demogen DIR exited $?"
fi
if command -v groff >/dev/null; then
  page=$(ls "$scratch"/root/usr/share/man/man1/no2avk.1*)
  warnings=$( { case $page in *.gz) gzip -dc "$page" ;; *) cat "$page" ;; esac; } |
    groff -man -ww -z -Tutf8 2>&1)
  [ -z "$warnings" ] || fail "man page warnings: $warnings"
fi

if [ $failures -gt 0 ]; then
  echo "check_package: $failures check(s) failed"
  exit 1
fi
echo "check_package: $deb is complete"
