#!/usr/bin/env bash
# Installs what is missing, builds everything and runs every test.
#   SANITIZE=1 ./test.sh        the same with AddressSanitizer and UBSan, in build-sanitize/
#   SANITIZE=thread ./test.sh   the same with ThreadSanitizer, in build-tsan/
# Sanitizer runs build and run one test folder at a time (scripts/test-in-slices).
# scripts/check-layering fails on any include, link or (after the build) symbol taken from a folder
# that a module README's "May depend on" line does not allow; its self-test runs first.
# scripts/check-fences fails on a standalone memory fence outside the managed API's MemoryBarrier.
# With clang++ installed, the generated Lua wrappers first get a clang syntax check
# (scripts/clang-check-generated), since the clang fuzz build compiles them too.
set -euo pipefail
cd "$(dirname "$0")"
./scripts/install-deps.sh
jobs="${JOBS:-$(nproc)}"
# Sanitizer builds keep line tables only: reports still name files and lines, and the build
# folder stays a fraction of the size full debug information gives it.
small_debug=(-DCMAKE_C_FLAGS_DEBUG=-g1 -DCMAKE_CXX_FLAGS_DEBUG=-g1)
if [ "${SANITIZE:-0}" = thread ]; then
  dir=build-tsan
  cfg=(-DCMAKE_BUILD_TYPE=Debug -DQUARN_SANITIZE=thread "${small_debug[@]}")
  # second_deadlock_stack=1 makes lock-heavy tests up to 100 times slower; add it to TSAN_OPTIONS
  # when a lock-order report needs the second stack.
  # tests/tsan.supp silences reports from inside uninstrumented system libraries (Mesa, OpenSSL).
  # allocator_may_return_null=1: an allocation no allocator can serve gives null as the C library's
  # does, so the engine's own out-of-memory report is what runs (and is tested), not the sanitizer's.
  export TSAN_OPTIONS="${TSAN_OPTIONS:-halt_on_error=1 allocator_may_return_null=1 suppressions=$PWD/tests/tsan.supp}"
elif [ "${SANITIZE:-0}" = 1 ]; then
  dir=build-sanitize
  cfg=(-DCMAKE_BUILD_TYPE=Debug -DQUARN_SANITIZE=ON "${small_debug[@]}")
  # intercept_tls_get_addr=0: the leak checker's walk of the dynamic thread-local blocks of
  # libraries loaded at run time (the GL driver's) reads garbage bounds with this C library and
  # crashes at exit; without the interception it does not walk them.
  # allocator_may_return_null=1: as for the thread sanitizer above.
  export ASAN_OPTIONS="${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=1:intercept_tls_get_addr=0:allocator_may_return_null=1}"
  export UBSAN_OPTIONS="${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}"
  # tests/lsan.supp: memory that system libraries hold until the process ends.
  export LSAN_OPTIONS="${LSAN_OPTIONS:-suppressions=$PWD/tests/lsan.supp}"
else
  dir=build
  cfg=(-DCMAKE_BUILD_TYPE=RelWithDebInfo -DQUARN_WERROR=ON)
fi
# The layering check reads every target's link lines from CMake's file API: the query is
# written before configuring so that the configure answers it.
mkdir -p "$dir/.cmake/api/v1/query" && touch "$dir/.cmake/api/v1/query/codemodel-v2"
scripts/check-layering --self-test >/dev/null || scripts/check-layering --self-test
# The thread checker does not model standalone fences: none outside the managed MemoryBarrier.
scripts/check-fences
if [ "$dir" = build ]; then
  cmake -S . -B "$dir" -G Ninja "${cfg[@]}"
  scripts/check-layering "$dir"
  scripts/clang-check-generated "$dir" "$jobs"
  cmake --build "$dir" -j "$jobs"
  scripts/check-layering --symbols "$dir"
  ctest --test-dir "$dir" --output-on-failure -j "$jobs" --timeout 600
else
  # Sanitized test programs are several hundred megabytes each: they are built, run and deleted
  # a folder at a time (KEEP_PROGRAMS=1 keeps them), and the benchmarks are left out.
  cmake -S . -B "$dir" -G Ninja "${cfg[@]}" -DQUARN_BUILD_BENCH=OFF
  scripts/check-layering "$dir"
  scripts/clang-check-generated "$dir" "$jobs"
  scripts/test-in-slices "$dir" "$jobs"
fi
