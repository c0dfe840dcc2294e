#!/usr/bin/env bash
# Installs what is missing, builds a normal and an ASan+UBSan configuration
# and runs every test in both, then builds the script guard's tests with
# ThreadSanitizer and runs them. All three always run, so that a failure in
# one does not hide how the others fare; a line for each says how it went,
# and the exit status is non-zero when any had a failure or a sanitizer
# report.
set -eu
cd "$(dirname "$0")"
tools/install-deps.sh --test
# VORN_JOBS limits the parallel build and test jobs on a shared machine.
jobs=${VORN_JOBS:-$(nproc)}

# No test may reach a sound card: OpenAL Soft plays into its null backend
# unless a test points it at the wave writer itself.
export ALSOFT_DRIVERS=null
export ASAN_OPTIONS=abort_on_error=0:halt_on_error=1:detect_leaks=1
export UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1
export LSAN_OPTIONS=suppressions=$PWD/tests/sanitizer.supp
export TSAN_OPTIONS=halt_on_error=1

# Builds and tests one configuration: its name, then its cmake options. With
# $only set, it builds and runs that one test program alone; the tests run
# under the command in $runner, if set.
# Leaves the summary of how it went in $outcome.
run_configuration() {
  local dir=build/$1 target=() select=()
  shift
  if [ -n "${only:-}" ]; then
    target=(--target "$only")
    select=(-R "^$only\$")
  fi
  if ! cmake -S . -B "$dir" "$@" >/dev/null; then
    outcome="FAILED (configure)"
  elif ! cmake --build "$dir" -j"$jobs" "${target[@]}"; then
    outcome="FAILED (build)"
  elif ! (cd "$dir" && ${runner:-} ctest --output-on-failure -j"$jobs" "${select[@]}"); then
    outcome="FAILED (tests)"
  else
    outcome="passed"
  fi
}

run_configuration normal -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVORN_WERROR=ON
normal=$outcome
# The window tests run here too, so memory faults in drawing code fail the run.
run_configuration asan -DCMAKE_BUILD_TYPE=Debug -DVORN_WERROR=ON -DVORN_SANITIZE=ON \
  -DVORN_WINDOW_TESTS=ON -DVORN_BENCH=OFF
asan=$outcome
# The guard's thread and the frame thread share the guard's records: a race
# between them fails the run at its first report. Only the guard's test
# program is built, which keeps this configuration to a few minutes.
# This compiler's ThreadSanitizer cannot lay out its memory beside the wider
# address randomisation of some kernels; without randomisation it runs on any.
tsan_runner=""
setarch "$(uname -m)" -R true 2>/dev/null && tsan_runner="setarch $(uname -m) -R"
only=unit_scriptguard runner=$tsan_runner run_configuration tsan \
  -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVORN_WERROR=ON -DVORN_TSAN=ON -DVORN_WINDOW_TESTS=OFF -DVORN_BENCH=OFF
tsan=$outcome

echo "test.sh: normal build $normal"
echo "test.sh: sanitizer build $asan"
echo "test.sh: thread sanitizer build (script guard) $tsan"
[ "$normal" = passed ] && [ "$asan" = passed ] && [ "$tsan" = passed ]
