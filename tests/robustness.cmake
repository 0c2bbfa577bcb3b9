# Robustness: long random sessions in the manner of plug-in validators, the audio thread racing the
# message thread (the ThreadSanitizer build runs that one alone), and a fuzzer for saved state.

# The editor is created and painted without a display; the settings file it reads comes from a
# HOME of the tests' own.
set(TIDEMARK_ROBUSTNESS_HOME "${CMAKE_CURRENT_BINARY_DIR}/robustness-home")
file(MAKE_DIRECTORY "${TIDEMARK_ROBUSTNESS_HOME}")
set(TIDEMARK_ROBUSTNESS_ENV "DISPLAY=" "HOME=${TIDEMARK_ROBUSTNESS_HOME}")

function(tidemark_robustness_test target)
    add_executable(${target} ${ARGN})
    tidemark_use_plugin_code(${target})
    target_compile_options(${target} PRIVATE ${TIDEMARK_WARNINGS})
    target_link_libraries(${target} PRIVATE GTest::gtest)
endfunction()

tidemark_robustness_test(robustness_stress robustness_stress.cpp)
gtest_discover_tests(robustness_stress TEST_PREFIX "robustness.stress." DISCOVERY_MODE PRE_TEST
                     PROPERTIES ENVIRONMENT "${TIDEMARK_ROBUSTNESS_ENV}" TIMEOUT 600)

tidemark_robustness_test(robustness_threads robustness_threads.cpp)
add_test(NAME robustness.threads COMMAND robustness_threads)
set_tests_properties(robustness.threads PROPERTIES ENVIRONMENT "${TIDEMARK_ROBUSTNESS_ENV}" TIMEOUT 300)

# Saved-state fuzzing. With clang's address sanitizer the target is a libFuzzer binary (the test
# command runs it for a minute on a copy of the corpus); elsewhere a small driver replays inputs.
# Both replay the seed corpus and every input that once broke the state code.
file(GLOB TIDEMARK_FUZZ_INPUTS CONFIGURE_DEPENDS
     "${CMAKE_CURRENT_SOURCE_DIR}/fuzz/corpus/*"
     "${CMAKE_CURRENT_SOURCE_DIR}/fuzz/regressions/*")
if(TIDEMARK_SANITIZER STREQUAL "address" AND CMAKE_CXX_COMPILER_ID MATCHES "Clang")
    add_executable(robustness_fuzz_state fuzz/state_fuzzer.cpp)
    target_compile_options(robustness_fuzz_state PRIVATE -fsanitize=fuzzer)
    target_link_options(robustness_fuzz_state PRIVATE -fsanitize=fuzzer)
else()
    add_executable(robustness_fuzz_state fuzz/state_fuzzer.cpp fuzz/replay_main.cpp)
endif()
tidemark_use_plugin_code(robustness_fuzz_state)
target_compile_options(robustness_fuzz_state PRIVATE ${TIDEMARK_WARNINGS})
add_test(NAME robustness.fuzz.replay COMMAND robustness_fuzz_state ${TIDEMARK_FUZZ_INPUTS})
set_tests_properties(robustness.fuzz.replay PROPERTIES ENVIRONMENT "${TIDEMARK_ROBUSTNESS_ENV}" TIMEOUT 120)
