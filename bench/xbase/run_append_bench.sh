#!/usr/bin/env bash
# Append benchmark: our append with three tags, without any index, and python3-dbf's plain
# append of the same records, all in this run; then how our time grows from 10,000 to 100,000
# to 1,000,000 records. Usage: bench/xbase/run_append_bench.sh [BUILD_DIR] [WORK_DIR]
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
root="$(cd "$here/../.." && pwd)"
build="${1:-$root/build}"
work="${2:-$(mktemp -d)}"
mkdir -p "$work"
cmake --build "$build" --target xbase_append_bench -j2 >/dev/null
bench="$(find "$build" -name xbase_append_bench -type f -perm -u+x | head -1)"

python_append() {  # CSV, TABLE -> prints records/s
  /usr/bin/python3 - "$1" "$2" <<'PY'
import sys, time, datetime, dbf
rows = []
with open(sys.argv[1]) as f:
    next(f)
    for line in f:
        code, name, day, value = line.rstrip('\n').split(',')
        d, m, y = day.split('/')
        rows.append((int(code), name, datetime.date(int(y), int(m), int(d)), float(value), ' '))
t = dbf.Table(sys.argv[2], 'CODE N(10,0); NAME C(30); DAY D; VALUE N(12,2); ST_SINC C(1)',
              dbf_type='db3', codepage='cp1252')
t.open(dbf.READ_WRITE)
start, cpu = time.perf_counter(), time.process_time()
for r in rows:
    t.append(r)
t.close()
elapsed, cpu = time.perf_counter() - start, time.process_time() - cpu
print('%-11s %9d records %9.3f s %12.0f records/s   cpu %8.3f s %12.0f records/s'
      % ('python', len(rows), elapsed, len(rows) / elapsed, cpu, len(rows) / cpu))
PY
}

# Records per second by processor time (field 11): the machine may be shared with other work.
rate() { awk -v w="$1" '$1 == w { print $11 }'; }

declare -A plain plainbatch tagged
for n in 10000 100000 1000000; do
  echo "== $n records"
  check=""; [ "$n" -le 100000 ] && check="--check"
  out="$("$bench" "$n" "$work/n$n" --csv "$work/rows$n.csv" --each-limit 2000 $check)"
  echo "$out"
  plain[$n]="$(echo "$out" | rate plain)"
  plainbatch[$n]="$(echo "$out" | rate plain-batch)"
  tagged[$n]="$(echo "$out" | rate tags-batch)"
  if [ "$n" -eq 100000 ]; then
    rm -f "$work/python.dbf"
    py="$(python_append "$work/rows$n.csv" "$work/python.dbf")"
    echo "$py"
    pyrate="$(echo "$py" | rate python)"
    awk -v t="${tagged[$n]}" -v p="$pyrate" -v q="${plainbatch[$n]}" -v e="${plain[$n]}" 'BEGIN {
      printf "ratio       three tags (batch) / python3-dbf plain    %.1fx (goal: at least 10x)\n", t / p;
      printf "ratio       no index (batch) / three tags (batch)      %.2fx (goal: at most 3x)\n", q / t;
      printf "ratio       no index, each append alone / python3-dbf  %.1fx\n", e / p }'
  fi
  rm -f "$work/rows$n.csv"
done
awk -v a="${tagged[10000]}" -v b="${tagged[100000]}" -v c="${tagged[1000000]}" 'BEGIN {
  # time = n / rate; n log n growth predicts t(10n)/t(n) = 10 log(10n)/log(n)
  t1 = 10000 / a; t2 = 100000 / b; t3 = 1000000 / c;
  printf "growth      three tags 10k->100k %.1fx (n log n: %.1fx), 100k->1M %.1fx (n log n: %.1fx)\n",
         t2 / t1, 10 * log(100000) / log(10000), t3 / t2, 10 * log(1000000) / log(100000) }'
echo "work folder: $work"
