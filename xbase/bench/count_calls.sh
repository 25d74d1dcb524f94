#!/usr/bin/env bash
# Counts the system calls of each write the benchmarks set beside a floor
# (the shared four-tag append, the locked update, the keyed update), made by
# the engine and by its floor, under strace, and fails when a floor does not
# make the engine's calls: per call name, the floor's count an operation must
# be the engine's average rounded, and the totals must agree within 0.5.
# Usage: count_calls.sh path/to/bench_cdx_bench
# Exit 77 (skipped) when strace is not installed.
set -u
bench=${1:?usage: count_calls.sh path/to/bench_cdx_bench}
if ! command -v strace >/dev/null 2>&1; then
  echo "count_calls: strace is not installed; the call counts were not checked" >&2
  exit 77
fi
counted=100000  # N in cdx_bench.cpp
# A sanitized build's leak check cannot run under a tracer.
export ASAN_OPTIONS="${ASAN_OPTIONS:+$ASAN_OPTIONS:}detect_leaks=0"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# Calls an operation of BM_CallsOf/op:$1/side:$2 makes, as "name count" lines
# (averages over the counted operations). Memory management calls are left
# out: they come from the allocator, not from the operation.
calls() {
  local log="$work/trace.$1.$2"
  if ! strace -f -qq -o "$log" "$bench" --benchmark_filter="^BM_CallsOf/op:$1/side:$2/" >"$work/out" 2>&1; then
    echo "count_calls: the benchmark failed:" >&2
    cat "$work/out" >&2
    return 1
  fi
  awk -v n="$counted" '
    /access\("xb-calls-begin"/ { on = 1; next }
    /access\("xb-calls-end"/ { on = 0; next }
    on && !/resumed>/ {
      line = $0
      sub(/^[0-9]+ +/, "", line)
      name = line
      sub(/\(.*/, "", name)
      if (name ~ /^(mmap|munmap|mremap|madvise|brk|mprotect)$/) next
      count[name]++
    }
    END { for (c in count) printf "%s %.3f\n", c, count[c] / n }' "$log" | sort
}

status=0
for op in 0 1 2; do
  case $op in
    0) what="shared 4-tag append" ;;
    1) what="locked update, no key change" ;;
    2) what="locked update moving a key" ;;
  esac
  engine=$(calls $op 0) || exit 1
  floor=$(calls $op 1) || exit 1
  echo "== $what: calls an operation"
  verdict=$(join -a1 -a2 -e 0 -o 0,1.2,2.2 <(echo "$engine") <(echo "$floor") | awk '
    NF == 3 {
      printf "  %-12s engine %7.3f  floor %7.3f\n", $1, $2, $3
      te += $2; tf += $3
      if (int($2 + 0.5) != int($3 + 0.5)) bad = bad " " $1
    }
    END {
      printf "  %-12s engine %7.3f  floor %7.3f\n", "total", te, tf
      d = te - tf; if (d < 0) d = -d
      if (d > 0.5) bad = bad " total"
      if (bad != "") printf "  DIFFER:%s\n", bad; else print "  agree"
    }')
  echo "$verdict"
  case $verdict in *DIFFER*) status=1 ;; esac
done
exit $status
