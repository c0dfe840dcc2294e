#!/usr/bin/env bash
# Installs what is missing, builds, and starts the example from this folder.
# It needs none of the test packages: the tests and benchmarks are left out.
set -eu
cd "$(dirname "$0")"
tools/install-deps.sh
cmake -S . -B build/run -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVORN_TESTS=OFF -DVORN_BENCH=OFF >/dev/null
cmake --build build/run --target example -j"$(nproc)"
if [ -z "${DISPLAY:-}" ]; then
  echo "run.sh: no X display (DISPLAY is not set); the example needs one." >&2
  exit 1
fi
exec build/run/example
