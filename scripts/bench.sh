#!/usr/bin/env bash
# Runs the three reference workloads with the straightforward and the fast
# paving side by side, alternating, in each arithmetic, and prints the median
# wall time, the peak memory and the ratio of each. Whole processes are timed,
# CSV output included.
#
#   bash scripts/bench.sh [BUILD_DIR] [REPEATS] [ARITHMETIC...]
#
# ARITHMETIC is rigorous or nearest; both by default.
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build}
repeats=${2:-5}
shift $(( $# > 2 ? 2 : $# ))
arithmetics=("$@")
[ "${#arithmetics[@]}" -gt 0 ] || arithmetics=(rigorous nearest)
cli="$(cd "$build" && pwd)/src/cli/korrim-cli"
[ -x "$cli" ] || { echo "build first: $cli is missing" >&2; exit 1; }
command -v /usr/bin/time >/dev/null || { echo "needs /usr/bin/time (Debian package 'time')" >&2; exit 1; }
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

workloads=(
  "ribbon eps 0.0005|--preset ribbon --eps 0.0005"
  "fold eps 0.005|--f1 y --f2 1-1,4*x^2+0,3*y --xinf -1 --xsup 1 --yinf -1 --ysup 1 --eps 0.005"
  "sinh/cosh eps 0.01|--f1 sinh(x)+y --f2 cosh(y)*x --xinf -2 --xsup 2 --yinf -1 --ysup 1 --eps 0.01"
)

median() { sort -n | awk '{a[NR]=$1} END {m=(NR%2)?a[(NR+1)/2]:(a[NR/2]+a[NR/2+1])/2; printf "%.3f", m}'; }

printf '%-20s %-9s %11s %9s %7s %12s %8s\n' workload rounding straight_s fast_s ratio straight_MB fast_MB
for w in "${workloads[@]}"; do
for arithmetic in "${arithmetics[@]}"; do
  name=${w%%|*}
  read -r -a args <<< "${w#*|} --arithmetic $arithmetic"
  : > "$work/s.t"; : > "$work/f.t"; : > "$work/s.m"; : > "$work/f.m"
  for ((i = 0; i < repeats; i++)); do
    for algo in straightforward fast; do
      tag=${algo:0:1}
      # Replacing an existing file of tens of megabytes frees its cached pages
      # inside the timed run; each run writes a new file instead.
      rm -f "$work/$tag.csv"
      (cd "$work" && /usr/bin/time -f "%e %M" -o "$work/one" "$cli" "${args[@]}" \
        --algorithm "$algo" --boxes "$work/$tag.csv" > /dev/null)
      read -r secs kb < "$work/one"
      echo "$secs" >> "$work/$tag.t"
      echo "$kb" >> "$work/$tag.m"
    done
    cmp -s "$work/s.csv" "$work/f.csv" || { echo "$name: the two pavings differ!" >&2; exit 1; }
  done
  s=$(median < "$work/s.t"); f=$(median < "$work/f.t")
  sm=$(awk '{if ($1>m) m=$1} END {printf "%.0f", m/1024}' "$work/s.m")
  fm=$(awk '{if ($1>m) m=$1} END {printf "%.0f", m/1024}' "$work/f.m")
  ratio=$(awk -v s="$s" -v f="$f" 'BEGIN {printf "%.1f", (f > 0) ? s / f : 0}')
  printf '%-20s %-9s %11s %9s %7s %12s %8s\n' "$name" "$arithmetic" "$s" "$f" "$ratio" "$sm" "$fm"
done
done
