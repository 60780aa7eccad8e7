#!/bin/sh
# `cmake --install` into a scratch prefix puts the program, the demo-data generator, the
# man pages, the plotting script, the README with its doc/ pages and the copyright file in
# their usual places, and the installed program runs (and writes the NetCDF result with
# the installed module).
# Usage: check_install.sh BUILD_DIR CMAKE VERSION [LINK_CHECK]
# LINK_CHECK, the link check of the documentation, then checks the installed README's links.
build=$1 cmake=$2 version=$3 link_check=${4:-}
prefix=$(mktemp -d "${TMPDIR:-/tmp}/no2avk_install.XXXXXX") || exit 1
trap 'rm -rf "$prefix"' EXIT
status=0
fail() { echo "FAILED: $*"; status=1; }

"$cmake" --install "$build" --prefix "$prefix" >"$prefix.log" 2>&1 ||
  { cat "$prefix.log"; rm -f "$prefix.log"; echo "FAILED: cmake --install"; exit 1; }
rm -f "$prefix.log"
for program in bin/no2avk bin/no2avk_demogen share/no2avk/plot_avk.py; do
  [ -x "$prefix/$program" ] || fail "$program is not installed as a program"
done
[ -f "$prefix/share/man/man1/no2avk.1.gz" ] || [ -f "$prefix/share/man/man1/no2avk.1" ] ||
  fail "the man page is not in share/man/man1"
[ -f "$prefix/share/man/man1/no2avk_demogen.1.gz" ] || [ -f "$prefix/share/man/man1/no2avk_demogen.1" ] ||
  fail "the generator's man page is not in share/man/man1"
[ -f "$prefix/share/doc/no2avk/README.md" ] || fail "the README is not in share/doc/no2avk"
[ -f "$prefix/share/doc/no2avk/doc/formats.md" ] || fail "the doc/ pages are not in share/doc/no2avk/doc"
if [ -n "$link_check" ] && command -v python3 >/dev/null; then
  python3 "$link_check" "$prefix/share/doc/no2avk" >/dev/null ||
    fail "links of the installed README: $(python3 "$link_check" "$prefix/share/doc/no2avk")"
fi
head -n 1 "$prefix/share/doc/no2avk/copyright" 2>/dev/null |
  grep -q '^Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/$' ||
  fail "no machine-readable copyright file in share/doc/no2avk"

if [ -x "$prefix/bin/no2avk" ]; then
  reported=$("$prefix/bin/no2avk" --version 2>&1)
  case $reported in
    *"$version"*) ;;
    *) fail "installed no2avk --version says '$reported', not $version" ;;
  esac
fi
# A build with the NetCDF writer installs its module where the installed program finds
# it, relative to its own directory.
if [ -f "$build/no2avk_netcdf.so" ] && [ -x "$prefix/bin/no2avk" ]; then
  installed=no
  for module in "$prefix"/lib*/no2avk/no2avk_netcdf.so "$prefix"/lib/*/no2avk/no2avk_netcdf.so; do
    [ -f "$module" ] && installed=yes
  done
  [ $installed = yes ] || fail "the NetCDF writer module is not in lib/.../no2avk"
  "$prefix/bin/no2avk_demogen" "$prefix/work" --measurements 3 >/dev/null 2>&1 &&
    "$prefix/bin/no2avk" --netcdf "$prefix/work" ||
    fail "the installed no2avk --netcdf exited $?"
fi
[ $status -eq 0 ] && echo "install layout: passed"
exit $status
