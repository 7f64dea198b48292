# Sourced by the benchmarks of the speed tree, with the script's own arguments
# (VEKVIEW [SMALL_FILES] [LARGE_MB...], default 4000 small files and 50 120 200 MB) and
# `needed` naming the tools the script runs. Sets vekview, work (removed on exit), runs and
# cpu; makes $work/tree (bench/speed_tree.py), $work/tree.zip (zip -6) and $work/tree.tgz;
# defines speed_row.
vekview=$(realpath "$1")
small=${2:-4000}
shift $(( $# >= 2 ? 2 : 1 ))
large=("$@")
[ ${#large[@]} -gt 0 ] || large=(50 120 200)
runs=${VEK_BENCH_RUNS:-3}
cpu=${VEK_BENCH_CPU:-0}
for tool in zip tar python3 taskset /usr/bin/time "${needed[@]}"; do
  command -v "$tool" >/dev/null || { echo "$(basename "$0"): $tool is needed" >&2; exit 2; }
done
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

python3 "$(dirname "${BASH_SOURCE[0]}")/speed_tree.py" "$work/tree" "$small" "${large[@]}"
bytes=$(du -sb "$work/tree" | cut -f1)
files=$(find "$work/tree" -type f | wc -l)
(cd "$work/tree" && zip -q -r -6 "$work/tree.zip" . && tar czf "$work/tree.tgz" .)
echo "tree: $files files, $((bytes / 1048576)) MiB; tree.zip $(($(stat -c %s "$work/tree.zip") / 1048576)) MiB," \
     "tree.tgz $(($(stat -c %s "$work/tree.tgz") / 1048576)) MiB; best of $runs runs on CPU $cpu"

# speed_row JOB NAME COMMAND: the best wall time of the runs, with that run's user and system
# time, and the largest peak RSS seen. Each run starts in a fresh folder $work/out.
speed_row() {
  local job=$1 name=$2 command=$3 best="" line
  for ((i = 0; i < runs; i++)); do
    rm -rf "$work/out" && mkdir "$work/out"
    sync
    line=$(cd "$work/out" && /usr/bin/time -f "%e %U %S %M" taskset -c "$cpu" bash -c "$command" 2>&1 >/dev/null | tail -1)
    if [ -z "$best" ] || awk -v a="$line" -v b="$best" 'BEGIN { split(a, x); split(b, y); exit !(x[1] < y[1]) }'; then
      best="$line"
    fi
  done
  read -r wall user sys rss <<<"$best"
  printf '| %-4s | %-12s | %6.2f s | %6.2f s | %6.2f s | %7.1f MiB |\n' "$job" "$name" "$wall" "$user" "$sys" \
    "$(awk -v k="$rss" 'BEGIN { print k / 1024 }')"
}
echo "| job  | tool         |     wall |     user |      sys |    peak RSS |"
echo "|------|--------------|----------|----------|----------|-------------|"
