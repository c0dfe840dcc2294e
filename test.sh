#!/usr/bin/env bash
# Installs what is missing, builds a normal and an ASan+UBSan configuration,
# and runs every test. Exits non-zero on any failure or sanitizer report.
set -eu
cd "$(dirname "$0")"
tools/install-deps.sh --test
jobs=$(nproc)

# No test may reach a sound card: OpenAL Soft plays into its null backend
# unless a test points it at the wave writer itself.
export ALSOFT_DRIVERS=null
export ASAN_OPTIONS=abort_on_error=0:halt_on_error=1:detect_leaks=1
export UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1
export LSAN_OPTIONS=suppressions=$PWD/tests/sanitizer.supp

cmake -S . -B build/normal -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVORN_WERROR=ON >/dev/null
cmake --build build/normal -j"$jobs"
(cd build/normal && ctest --output-on-failure -j"$jobs")

# The window tests run here too, so memory faults in drawing code fail the run.
cmake -S . -B build/asan -DCMAKE_BUILD_TYPE=Debug -DVORN_WERROR=ON -DVORN_SANITIZE=ON \
  -DVORN_WINDOW_TESTS=ON -DVORN_BENCH=OFF >/dev/null
cmake --build build/asan -j"$jobs"
(cd build/asan && ctest --output-on-failure -j"$jobs")
echo "test.sh: all tests passed"
