#!/usr/bin/env bash
# Runs workloads with the straightforward and the fast paving side by side,
# alternating, in each arithmetic, checks that both write byte-identical CSV
# files, and prints the median wall time, the peak memory (largest resident
# set, from one more run under /usr/bin/time), the ratio of the times, the
# number of output boxes (CSV rows) and the fast paving's peak memory per
# output box. Whole processes are timed, CSV output included.
#
#   bash scripts/bench.sh [OPTIONS] [BUILD_DIR] [REPEATS] [ARITHMETIC...]
#
# ARITHMETIC is rigorous or nearest; both by default. REPEATS is 5 by default.
#
# Options (before the positional arguments):
#   --only REGEX   run only the workloads whose name matches REGEX (grep -E)
#   --skip REGEX   leave out the workloads whose name matches REGEX
#   --tuned        run only the three workloads the fast paving was tuned on
#   --growth       run each workload at ε and ε/2 with the fast paving only and
#                  print the ratios of boxes, time and peak memory
#   --finer N      divide every workload's ε by N (for growth at fine pavings)
#
# Workloads marked "fast only" (a fine paving for the memory per box) run the
# fast paving alone: there is nothing to compare their CSV with.
set -euo pipefail
cd "$(dirname "$0")/.."

only=
skip=
growth=0
finer=1
while [ $# -gt 0 ]; do
  case $1 in
    --only) only=$2; shift 2 ;;
    --skip) skip=$2; shift 2 ;;
    --tuned) only='^(ribbon|fold|sinh/cosh) '; shift ;;
    --growth) growth=1; shift ;;
    --finer) finer=$2; shift 2 ;;
    -h|--help) sed -n '2,22p' "$0" | sed 's/^# \{0,1\}//'; exit 0 ;;
    --*) echo "unknown option $1" >&2; exit 2 ;;
    *) break ;;
  esac
done
build=${1:-build}
repeats=${2:-5}
shift $(( $# > 2 ? 2 : $# ))
arithmetics=("$@")
[ "${#arithmetics[@]}" -gt 0 ] || arithmetics=(rigorous nearest)
for a in "${arithmetics[@]}"; do
  case $a in rigorous|nearest) ;; *) echo "unknown arithmetic $a" >&2; exit 2 ;; esac
done
cli="$(cd "$build" && pwd)/src/cli/korrim-cli"
[ -x "$cli" ] || { echo "build first: $cli is missing" >&2; exit 1; }
command -v /usr/bin/time >/dev/null || { echo "needs /usr/bin/time (Debian package 'time')" >&2; exit 1; }
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
# The program writes its LaTeX files into the current directory.
cd "$work"
# EPOCHREALTIME (bash 5) with a decimal point.
export LC_ALL=C
[ -n "${EPOCHREALTIME:-}" ] || { echo "needs bash 5 (EPOCHREALTIME)" >&2; exit 1; }

# name|ε|options without --eps|side (both, or fast for fast only). Formulas
# write decimals with a comma, bounds with a dot. Each ε is chosen so that
# the straightforward paving needs one to a few seconds in both arithmetics
# (on a machine where the Ribbon's takes 4 to 7 s); the first three are the
# workloads the fast paving was tuned on.
workloads=(
  "ribbon|0.0005|--preset ribbon|both"
  "fold|0.005|--f1 y --f2 1-1,4*x^2+0,3*y --xinf -1 --xsup 1 --yinf -1 --ysup 1|both"
  "sinh/cosh|0.01|--f1 sinh(x)+y --f2 cosh(y)*x --xinf -2 --xsup 2 --yinf -1 --ysup 1|both"
  "circle 1.5 turns|0.00005|--curve --f1 cos(x) --f2 sin(x) --xinf 0 --xsup 9.42 --yinf 0 --ysup 0|both"
  "division|0.015|--f1 x/(1+x^2+y^2) --f2 y/(1+x^2+y^2) --xinf -1 --xsup 1 --yinf -1 --ysup 1|both"
  "complex square|0.007|--f1 x^2-y^2 --f2 2*x*y --xinf -1 --xsup 1 --yinf -1 --ysup 1|both"
  "polar|0.0025|--f1 x*cos(y) --f2 x*sin(y) --xinf 0.5 --xsup 2 --yinf -3.2 --ysup 3.2|both"
  "exp map|0.0035|--f1 exp(x)*cos(y) --f2 exp(x)*sin(y) --xinf -1 --xsup 1 --yinf -3.2 --ysup 3.2|both"
  "real power|0.01|--f1 x^(1/2)+y --f2 y^3+x --xinf 0.1 --xsup 2 --yinf -1 --ysup 1|both"
  "logarithm|0.005|--f1 ln(x)+y --f2 x*y --xinf 0.1 --xsup 2 --yinf -1 --ysup 1|both"
  "cubic|0.0125|--f1 x^3-3*x*y^2 --f2 3*x^2*y-y^3 --xinf -1 --xsup 1 --yinf -1 --ysup 1|both"
  "cubic fine|0.00125|--f1 x^3-3*x*y^2 --f2 3*x^2*y-y^3 --xinf -1 --xsup 1 --yinf -1 --ysup 1|fast"
  "figure-eight curve|0.000005|--curve --f1 sin(x) --f2 sin(x)*cos(x) --xinf -0.1 --xsup 6.4 --yinf 0 --ysup 0|both"
)

median() { sort -g | awk '{a[NR]=$1} END {m=(NR%2)?a[(NR+1)/2]:(a[NR/2]+a[NR/2+1])/2; printf "%.3f", m}'; }
peak_mb() { awk '{if ($1>m) m=$1} END {printf "%.1f", m/1024}' "$1"; }
peak_kb() { awk '{if ($1>m) m=$1} END {print m+0}' "$1"; }
ratio() { awk -v a="$1" -v b="$2" 'BEGIN {printf "%.2f", (b > 0) ? a / b : 0}'; }
# Output boxes: CSV rows after the header line.
rows() { echo $(( $(wc -l < "$1") - 1 )); }
per_box() { awk -v kb="$1" -v n="$2" 'BEGIN {printf "%.0f", (n > 0) ? kb * 1024 / n : 0}'; }

# run TAG ARGS...: one whole process writing a new $work/TAG.csv; appends its
# wall time in seconds to TAG.t. The shell reads the clock itself
# (EPOCHREALTIME), right around the process: starting a program to read it,
# or timing through /usr/bin/time, would add milliseconds to every run.
run() {
  local tag=$1; shift
  # Replacing an existing file of tens of megabytes frees its cached pages
  # inside the timed run; each run writes a new file instead.
  rm -f "$work/$tag.csv"
  local t0 t1 status=0
  t0=$EPOCHREALTIME
  "$cli" "$@" --boxes "$work/$tag.csv" > "$work/$tag.out" 2>&1 || status=$?
  t1=$EPOCHREALTIME
  check "$tag" "$status" "$@"
  awk -v a="$t0" -v b="$t1" 'BEGIN {printf "%.6f\n", b - a}' >> "$work/$tag.t"
}

# peak TAG ARGS...: the same process once more, untimed, under /usr/bin/time;
# appends its peak resident set in KiB to TAG.m.
peak() {
  local tag=$1; shift
  rm -f "$work/$tag.csv"
  local status=0
  /usr/bin/time -f "%M" -o "$work/$tag.one" "$cli" "$@" --boxes "$work/$tag.csv" > "$work/$tag.out" 2>&1 || status=$?
  check "$tag" "$status" "$@"
  tail -n 1 "$work/$tag.one" >> "$work/$tag.m"
}

check() {
  local tag=$1 status=$2; shift 2
  if [ "$status" -ne 0 ] || [ ! -s "$work/$tag.csv" ]; then
    echo "korrim-cli failed (exit $status): $cli $* --boxes $tag.csv" >&2
    cat "$work/$tag.out" >&2
    exit 1
  fi
}

selected() {
  { [ -z "$only" ] || grep -Eq -- "$only" <<< "$1"; } && { [ -z "$skip" ] || ! grep -Eq -- "$skip" <<< "$1"; }
}

if [ "$growth" = 0 ]; then
  printf '%-20s %-9s %9s %11s %8s %7s %11s %8s %9s %9s\n' \
    workload rounding eps straight_s fast_s ratio straight_MB fast_MB boxes fast_B/box
else
  printf '%-20s %-9s %9s %9s %8s %8s %9s %8s %8s %7s %7s %7s\n' \
    workload rounding eps boxes fast_s fast_MB boxes/2 fast_s/2 MB/2 boxes_x time_x mem_x
fi
for w in "${workloads[@]}"; do
  IFS='|' read -r name eps opts side <<< "$w"
  selected "$name " || continue
  eps=$(awk -v e="$eps" -v n="$finer" 'BEGIN {printf "%.10g", e / n}')
  half=$(awk -v e="$eps" 'BEGIN {printf "%.10g", e / 2}')
  for arithmetic in "${arithmetics[@]}"; do
    read -r -a args <<< "$opts --arithmetic $arithmetic"
    rm -f "$work"/*.t "$work"/*.m
    if [ "$growth" = 1 ]; then
      # The fast paving alone at ε and ε/2, alternating.
      for ((i = 0; i < repeats; i++)); do
        run a "${args[@]}" --eps "$eps"
        run b "${args[@]}" --eps "$half"
      done
      peak a "${args[@]}" --eps "$eps"
      peak b "${args[@]}" --eps "$half"
      na=$(rows "$work/a.csv"); nb=$(rows "$work/b.csv")
      ta=$(median < "$work/a.t"); tb=$(median < "$work/b.t")
      ma=$(peak_kb "$work/a.m"); mb=$(peak_kb "$work/b.m")
      printf '%-20s %-9s %9s %9s %8s %8s %9s %8s %8s %7s %7s %7s\n' "$name" "$arithmetic" "$eps" \
        "$na" "$ta" "$(peak_mb "$work/a.m")" "$nb" "$tb" "$(peak_mb "$work/b.m")" \
        "$(ratio "$nb" "$na")" "$(ratio "$tb" "$ta")" "$(ratio "$mb" "$ma")"
      continue
    fi
    for ((i = 0; i < repeats; i++)); do
      if [ "$side" = both ]; then
        run s "${args[@]}" --eps "$eps" --algorithm straightforward
      fi
      run f "${args[@]}" --eps "$eps" --algorithm fast
      if [ "$side" = both ] && ! cmp -s "$work/s.csv" "$work/f.csv"; then
        echo "$name, $arithmetic, eps $eps: the two pavings' CSV files differ!" >&2
        cmp "$work/s.csv" "$work/f.csv" >&2 || true
        diff "$work/s.csv" "$work/f.csv" | head -n 10 >&2 || true
        exit 1
      fi
    done
    if [ "$side" = both ]; then peak s "${args[@]}" --eps "$eps" --algorithm straightforward; fi
    peak f "${args[@]}" --eps "$eps" --algorithm fast
    boxes=$(rows "$work/f.csv")
    f=$(median < "$work/f.t")
    fkb=$(peak_kb "$work/f.m")
    if [ "$side" = both ]; then
      s=$(median < "$work/s.t"); sm=$(peak_mb "$work/s.m"); r=$(ratio "$s" "$f")
    else
      s=-; sm=-; r=-
    fi
    printf '%-20s %-9s %9s %11s %8s %7s %11s %8s %9s %9s\n' "$name" "$arithmetic" "$eps" \
      "$s" "$f" "$r" "$sm" "$(peak_mb "$work/f.m")" "$boxes" "$(per_box "$fkb" "$boxes")"
  done
done
