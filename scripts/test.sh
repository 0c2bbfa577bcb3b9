#!/usr/bin/env bash
# Builds everything and runs every test: the release build first (so a plain failure shows up
# quickly), then everything again under AddressSanitizer and UndefinedBehaviorSanitizer with a
# minute of saved-state fuzzing, then the thread stress test under ThreadSanitizer.
# TIDEMARK_FUZZ_SECONDS sets how long the fuzzer runs (60 by default).
set -euo pipefail
cd "$(dirname "$0")/.."

jobs=$(nproc)
fuzz_seconds=${TIDEMARK_FUZZ_SECONDS:-60}

# The sanitizer builds use clang with no optimisation: compiling the framework dominates their
# time, and line tables are all the reports need.
sanitizer_config=(-G Ninja -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++
                  -DCMAKE_BUILD_TYPE=RelWithDebInfo
                  "-DCMAKE_C_FLAGS_RELWITHDEBINFO=-O0 -gline-tables-only"
                  "-DCMAKE_CXX_FLAGS_RELWITHDEBINFO=-O0 -gline-tables-only")

timings=()

run_stage() {
    local name=$1
    shift
    echo
    echo "=== ${name}"
    local start=$SECONDS
    "$@"
    local took=$((SECONDS - start))
    timings+=("$(printf '%-20s %5d s' "$name" "$took")")
    echo "=== ${name}: ${took} s"
}

print_timings() {
    echo
    echo "Stage timings:"
    if [ ${#timings[@]} -gt 0 ]; then
        printf '  %s\n' "${timings[@]}"
    fi
}
trap print_timings EXIT

#==================================================================================================
release_build() {
    cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=Release
    cmake --build build
}

release_tests() {
    ctest --test-dir build --output-on-failure -j "$jobs"
}

#==================================================================================================
asan_build() {
    cmake -S . -B build-asan "${sanitizer_config[@]}" -DTIDEMARK_SANITIZER=address
    cmake --build build-asan
}

# The GUI tests keep their X display connection open for the life of the process (Xvfb forgets
# the atoms they intern when its last client leaves); that one allocation is not a leak.
asan_tests() {
    local suppressions="$PWD/build-asan/lsan.supp"
    printf 'leak:gui_test::prepareXvfbDisplay\n' >"$suppressions"
    LSAN_OPTIONS="suppressions=$suppressions" UBSAN_OPTIONS=print_stacktrace=1 \
        ctest --test-dir build-asan --output-on-failure -j "$jobs"
}

# Mutates a copy of the seed corpus, so the inputs the fuzzer adds stay in the build folder. An
# input that breaks the state code is left in build-asan/fuzz/artifacts: keep it in
# tests/fuzz/regressions once fixed, and the replay test runs it from then on. The seed is fixed
# (TIDEMARK_FUZZ_SEED changes it) so that a run repeats the search that passed before it landed;
# longer or differently seeded runs are how new inputs are found.
fuzz_state() {
    local work=build-asan/fuzz
    rm -rf "$work"
    mkdir -p "$work/corpus" "$work/artifacts"
    cp tests/fuzz/corpus/* "$work/corpus/"
    if ! HOME="$PWD/$work" DISPLAY= UBSAN_OPTIONS=print_stacktrace=1 \
        build-asan/tests/robustness_fuzz_state "$work/corpus" -dict=tests/fuzz/state.dict \
        -seed="${TIDEMARK_FUZZ_SEED:-1}" -max_total_time="$fuzz_seconds" -max_len=4096 -timeout=10 \
        -print_final_stats=1 \
        -artifact_prefix="$work/artifacts/" >"$work/fuzz.log" 2>&1; then
        tail -n 80 "$work/fuzz.log"
        echo "The state fuzzer found a failing input: $(ls "$work/artifacts")"
        return 1
    fi
    grep '^stat::' "$work/fuzz.log"
}

#==================================================================================================
tsan_build() {
    cmake -S . -B build-tsan "${sanitizer_config[@]}" -DTIDEMARK_SANITIZER=thread
    cmake --build build-tsan --target robustness_threads
}

tsan_tests() {
    TSAN_OPTIONS="halt_on_error=1 exitcode=66 second_deadlock_stack=1" \
        ctest --test-dir build-tsan -R '^robustness\.threads$' --output-on-failure
}

#==================================================================================================
run_stage "dependencies" scripts/deps.sh
run_stage "release build" release_build
run_stage "release tests" release_tests
run_stage "asan build" asan_build
run_stage "asan tests" asan_tests
run_stage "asan state fuzzing" fuzz_state
run_stage "tsan build" tsan_build
run_stage "tsan stress test" tsan_tests
