#!/usr/bin/env bash
# Counts what the script guard costs, in instructions, from a build's
# bench_script under callgrind: the same count on any machine, loaded or not.
#   tools/guard-cost.sh build/normal [--idle]   (--idle: only the look)
# Prints, guarded and unguarded, the instructions of an empty frame (all of
# vorn_RunAngelScriptFrame, averaged over every call the benchmark made) and
# of one script loop iteration (the difference of frames of 3,000 and 1,000
# iterations), then the guard's thread's instructions a look at no call (the
# difference of hosts idle for 6 and 2 seconds, over the difference of their
# looks). Takes some minutes.
set -eu
cd "$(dirname "$0")/.."
bench=$1/bench/bench_script
out=$(mktemp -d /tmp/vorn-guard-cost.XXXXXX)
trap 'rm -rf "$out"' EXIT

# Instructions a call of vorn_RunAngelScriptFrame in the named benchmark.
per_frame() {
  local file=$out/frame.$RANDOM
  tools/with-xvfb.sh valgrind --tool=callgrind --callgrind-out-file="$file" \
    --toggle-collect=vorn_RunAngelScriptFrame "$bench" --benchmark_filter="^$1\$" \
    --benchmark_min_time=0.05 >/dev/null 2>&1
  awk '
    /^(c?fn)=\([0-9]+\) vorn_RunAngelScriptFrame$/ { match($0, /\([0-9]+\)/); id = substr($0, RSTART, RLENGTH) }
    /^cfn=/ { match($0, /\([0-9]+\)/); pending = (substr($0, RSTART, RLENGTH) == id) ; next }
    /^calls=/ && pending { split($0, a, /[= ]/); calls += a[2]; pending = 0 }
    /^totals:/ { total = $2 }
    END { printf "%.1f\n", total / calls }' "$file"
}

# Instructions of the guard's thread over a host idle for the given
# seconds, and the looks it made (its timed waits): the median of three
# runs. A look that happens to land in the host's start costs some 1,800
# more, which one run in a few has: compare counts of equal looks too.
guard_thread() {
  local run prefix
  for run in 1 2 3; do
    prefix=$out/idle$1.$run
    tools/with-xvfb.sh valgrind --tool=callgrind --separate-threads=yes --callgrind-out-file="$prefix" \
      "$bench" --benchmark_filter="^BM_GuardIdle/$1/iterations:1\$" >/dev/null 2>&1
    grep -l "LookEachPeriod\|guardScriptCalls" "$prefix"-* | xargs awk '
      /^(c?fn)=\([0-9]+\) pthread_cond_timedwait/ { match($0, /\([0-9]+\)/); wait[substr($0, RSTART, RLENGTH)] = 1 }
      /^cfn=/ { match($0, /\([0-9]+\)/); pending = (substr($0, RSTART, RLENGTH) in wait); next }
      /^calls=/ && pending { split($0, a, /[= ]/); looks += a[2]; pending = 0 }
      /^totals:/ { t += $2 }
      END { print t, looks }'
  done | sort -n | sed -n 2p
}

difference() { awk -v a="$1" -v b="$2" -v n="$3" 'BEGIN { printf "%.2f\n", (a - b) / n }'; }

if [ "${2:-}" != --idle ]; then
empty=$(per_frame "BM_ScriptFrameEmpty/[1-9][0-9]*")
emptyOff=$(per_frame BM_ScriptFrameEmptyUnguarded/0)
echo "empty frame: guarded $empty, unguarded $emptyOff"
loop=$(difference "$(per_frame "BM_ScriptLoop/[1-9][0-9]*/3000")" "$(per_frame "BM_ScriptLoop/[1-9][0-9]*/1000")" 2000)
loopOff=$(difference "$(per_frame BM_ScriptLoopUnguarded/0/3000)" "$(per_frame BM_ScriptLoopUnguarded/0/1000)" 2000)
echo "loop iteration: guarded $loop, unguarded $loopOff"
fi
read -r long longLooks <<<"$(guard_thread 6)"
read -r short shortLooks <<<"$(guard_thread 2)"
echo "guard's thread: $long instructions in $longLooks looks, $short in $shortLooks"
echo "guard's idle look: $(difference "$long" "$short" $((longLooks - shortLooks)))"
