#!/usr/bin/env bash
# Generates the synthetic demo working directory and runs no2avk in it.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
demo="$root/demo"
"$root/build/no2avk_demogen" "$demo"
(cd "$demo" && "$root/build/no2avk")
echo "result: $demo/no2_avk_output.dat"
# One line of what it holds: the number of measurements and the range of the kernel values.
awk 'NR > 5 {
       n++
       for (i = 3; i <= NF; i++) {
         v = $i + 0
         if (!seen || v < lo) lo = v
         if (!seen || v > hi) hi = v
         seen = 1
       }
     }
     END {
       if (n == 0) print "holds:  no measurements"
       else printf "holds:  %d measurements, kernels %.4f ... %.4f (0.5 ... 59.5 km)\n", n, lo, hi
     }' "$demo/no2_avk_output.dat"

# The picture of the run, when an interpreter with matplotlib is at hand. Debian's
# python3-matplotlib installs for /usr/bin/python3, which need not be the python3 on PATH.
plotter=
for python in /usr/bin/python3 "$(command -v python3 || true)"; do
  if [ -x "$python" ] && "$python" -c 'import matplotlib, numpy' 2>/dev/null; then
    plotter=$python
    break
  fi
done
if [ -n "$plotter" ]; then
  "$plotter" "$root/tools/plot_avk.py" "$demo/no2_avk_output.dat" -o "$demo/no2_avk_output.png" \
    >/dev/null
  echo "plot:   $demo/no2_avk_output.png"
else
  echo "plot:   skipped, matplotlib is not installed; to get the picture:"
  echo "        sudo apt-get install python3-matplotlib"
  echo "        /usr/bin/python3 tools/plot_avk.py demo/no2_avk_output.dat"
fi
