#!/usr/bin/env bash
# Sets up the machine, builds everything and runs every test tier: unit
# (fake platform), Linux platform layer, the local server and end to end;
# the unit tier also under AddressSanitizer + UndefinedBehaviorSanitizer, and
# the threaded platform layer under ThreadSanitizer.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/setup.sh
jobs=$(nproc)

cmake -S . -B build-asan -G Ninja -DCMAKE_BUILD_TYPE=Debug \
  -DZARVO_BUILD_APP=OFF -DZARVO_SANITIZE=address >/dev/null
cmake --build build-asan -j "$jobs"
ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1 \
  ctest --test-dir build-asan -j "$jobs" --output-on-failure

cmake -S . -B build-tsan -G Ninja -DCMAKE_BUILD_TYPE=Debug \
  -DZARVO_SANITIZE=thread >/dev/null
cmake --build build-tsan -j "$jobs" --target zarvo_linux_tests
# The full-disk tests enter a user namespace of their own, which a process
# with ThreadSanitizer's helper thread may not; they run in the last tier.
TSAN_OPTIONS="halt_on_error=1 suppressions=$PWD/tests/tsan.supp" \
  ctest --test-dir build-tsan -R '^linux[.]' -E '^linux[.]FullDiskTest[.]' \
  -j "$jobs" --output-on-failure

cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build -j "$jobs"
ctest --test-dir build -j "$jobs" --output-on-failure
