#!/usr/bin/env bash
# Generates the synthetic demo working directory and runs no2avk in it.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
demo="$root/demo"
"$root/build/no2avk_demogen" "$demo"
(cd "$demo" && "$root/build/no2avk")
echo "result: $demo/no2_avk_output.dat"
