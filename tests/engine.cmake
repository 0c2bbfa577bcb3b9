# Audio engine tests: processor identity and parameters, the pump curve, block processing against
# a step-by-step reference, saved state; and, in an executable of its own, the real-time checks
# that replace the global allocator and interpose the lock calls.

# What the LV2 build adds to the framework's LV2 client is compiled into its copy of the client,
# not into the plug-in library: tests take it from its headers. The LV2 headers are the
# framework's copy, which our warning flags do not pass.
function(tidemark_use_lv2_client_code target)
    target_include_directories(${target} PRIVATE "${PROJECT_SOURCE_DIR}/Source/Lv2Client")
    target_include_directories(${target} SYSTEM PRIVATE
        "${JUCE_MODULES_DIR}/juce_audio_processors/format_types/LV2_SDK/lv2")
endfunction()

# The per-sample reference must round exactly like the engine, so no fused multiply-add here either.
set(TIDEMARK_ENGINE_TEST_OPTIONS ${TIDEMARK_WARNINGS} -ffp-contract=off)

add_executable(tidemark_engine_tests
    engine_main.cpp
    engine_processor_test.cpp
    engine_curve_test.cpp
    engine_block_test.cpp
    engine_state_test.cpp
    engine_lv2_play_head_test.cpp)
tidemark_use_plugin_code(tidemark_engine_tests)
tidemark_use_lv2_client_code(tidemark_engine_tests)
target_compile_options(tidemark_engine_tests PRIVATE ${TIDEMARK_ENGINE_TEST_OPTIONS})
target_link_libraries(tidemark_engine_tests PRIVATE GTest::gtest)
gtest_discover_tests(tidemark_engine_tests TEST_PREFIX "engine." DISCOVERY_MODE PRE_TEST)

# Replacing malloc and the lock functions would fight the sanitizers' own interceptors.
if(TIDEMARK_SANITIZER STREQUAL "")
    add_executable(tidemark_engine_realtime_tests
        engine_main.cpp
        engine_realtime_test.cpp)
    tidemark_use_plugin_code(tidemark_engine_realtime_tests)
    tidemark_use_lv2_client_code(tidemark_engine_realtime_tests)
    target_compile_options(tidemark_engine_realtime_tests PRIVATE ${TIDEMARK_ENGINE_TEST_OPTIONS})
    target_link_libraries(tidemark_engine_realtime_tests PRIVATE GTest::gtest ${CMAKE_DL_LIBS})
    gtest_discover_tests(tidemark_engine_realtime_tests TEST_PREFIX "engine.realtime."
                         DISCOVERY_MODE PRE_TEST)
endif()
