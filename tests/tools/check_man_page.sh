#!/bin/sh
# The man page renders without a groff warning, has the sections a reader looks for,
# fits 80 columns and carries the project's version.
# Usage: check_man_page.sh PAGE VERSION     (exit 77 when groff is not installed)
page=$1 version=$2
command -v groff >/dev/null 2>&1 || { echo "SKIP: groff is not installed"; exit 77; }
status=0
fail() { echo "FAILED: $*"; status=1; }

warnings=$(groff -man -ww -z -Tutf8 "$page" 2>&1)
[ -z "$warnings" ] || fail "groff warnings: $warnings"

text=$(groff -man -Tascii -P-cbou -rLL=78n "$page" 2>/dev/null)
for section in NAME SYNOPSIS DESCRIPTION OPTIONS FILES OUTPUT 'EXIT STATUS' EXAMPLES; do
  printf '%s\n' "$text" | grep -qx "$section" || fail "no section $section"
done
for name in input_file_no2_avk.dat no2_avk_sr.dat no2_avk_ss.dat albedo_MM_380nm.dat \
            albedo_MM_494nm.dat no2_avk_output.dat; do
  printf '%s\n' "$text" | grep -q "$name" || fail "the input and output file $name is not named"
done
wide=$(printf '%s\n' "$text" | awk 'length > 80' | head -n 3)
[ -z "$wide" ] || fail "lines wider than 80 columns: $wide"
head -n 1 "$page" | grep -q "\"no2avk $version\"" || fail "the title line does not say no2avk $version"
[ $status -eq 0 ] && echo "man page: passed"
exit $status
