#!/usr/bin/env bash
# Builds the Debian package of a build directory and checks it: the contents list holds
# the program, the demo-data generator and the man page (and nothing outside the
# package's own places), the dependencies are the C and C++ runtime and, for a program
# built with NetCDF support, the netCDF runtime, the ISA-L runtime is recommended for a
# program built with it and nothing otherwise, and the packaged program, unpacked into a
# scratch directory, runs the demo (with --netcdf too).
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
  -e './usr/bin/no2avk_demogen' -e './usr/share/' -e './usr/share/man/' \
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
# The program loads the netCDF library and ISA-L by their sonames, which it holds as
# strings: yes when the packaged program names a library matching $1.
names_library() {
  # (grep -c reads the whole program, so that tar is not cut off by an early match)
  local count
  count=$(dpkg-deb --fsys-tarfile "$deb" | tar -xO ./usr/bin/no2avk | grep -ac "$1" || true)
  [ "${count:-0}" -eq 0 ] && echo no || echo yes
}
# A program built with the netCDF library (no2avk --netcdf) needs its runtime package too.
with_netcdf=$(names_library 'libnetcdf\.so')
echo "built with NetCDF support: $with_netcdf"
netcdf_depends=no
IFS=',' read -ra items <<<"$depends"
for item in "${items[@]}"; do
  name=$(awk '{print $1}' <<<"$item")
  case $name in
    libc6 | libgcc-s1 | libstdc++6) ;;
    libnetcdf[0-9]*) [ $with_netcdf = yes ] && netcdf_depends=yes ||
      fail "dependency '$item' of a program without NetCDF support" ;;
    *) fail "unexpected dependency '$item'" ;;
  esac
done
[ $with_netcdf = no ] || [ $netcdf_depends = yes ] || fail "no dependency on the netCDF runtime"
# A program built with ISA-L deflates the NetCDF result with it where it is installed and
# with zlib where not: its runtime is recommended, never depended on.
with_isal=$(names_library 'libisal\.so')
echo "built with ISA-L: $with_isal"
recommends=$(dpkg-deb -f "$deb" Recommends)
if [ $with_isal = yes ]; then
  [[ $recommends =~ ^libisal[0-9]+$ ]] ||
    fail "Recommends is '$recommends', not the ISA-L runtime alone"
else
  [ -z "$recommends" ] || fail "Recommends '$recommends' of a program without ISA-L"
fi

echo "== the unpacked program"
scratch=$(mktemp -d "${TMPDIR:-/tmp}/no2avk_package.XXXXXX")
trap 'rm -rf "$scratch"' EXIT
dpkg-deb -x "$deb" "$scratch/root"
bin="$scratch/root/usr/bin"
if command -v ldd >/dev/null && ldd "$bin/no2avk" | grep -q 'not found'; then
  fail "libraries not found: $(ldd "$bin/no2avk" | grep 'not found')"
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
