# Help texts, the message strip and the control actions.

# The project's own warning set, so test code stays as clean as the plug-in's.
function(tidemark_controls_test target)
    add_executable(${target} ${ARGN})
    tidemark_use_plugin_code(${target})
    target_compile_options(${target} PRIVATE ${TIDEMARK_WARNINGS})
endfunction()

# The help file, its resource table and the help lookup: no display needed.
tidemark_controls_test(controls_help controls_help.cpp)
target_link_libraries(controls_help PRIVATE TidemarkHelpData GTest::gtest_main)
target_compile_definitions(controls_help PRIVATE
    TIDEMARK_HELP_FILE="${PROJECT_SOURCE_DIR}/Resources/help.json"
    TIDEMARK_HELP_FIXTURES="${CMAKE_CURRENT_SOURCE_DIR}/fixtures/help")
gtest_discover_tests(controls_help TEST_PREFIX "controls.")

# Needs a process in which nothing has looked up a help text yet.
tidemark_controls_test(controls_help_first_lookup controls_help_first_lookup.cpp)
target_link_libraries(controls_help_first_lookup PRIVATE GTest::gtest_main)
add_test(NAME controls_help_first_lookup COMMAND controls_help_first_lookup)

# The strip and the control actions in a real window with a real pointer, under Xvfb. One program,
# run as two tests so that the two groups run side by side.
tidemark_controls_test(controls_window controls_window.cpp)
target_include_directories(controls_window PRIVATE ${CMAKE_CURRENT_SOURCE_DIR})
target_link_libraries(controls_window PRIVATE GTest::gtest_main)
target_compile_definitions(controls_window PRIVATE
    TIDEMARK_EXPECTED_MANUAL_URL="https://${TIDEMARK_MANUAL_HOST}/tidemark/manual")
set(TIDEMARK_CONTROLS_XVFB xvfb-run -a -s "-screen 0 1600x1200x24")
add_test(NAME controls_strip
         COMMAND ${TIDEMARK_CONTROLS_XVFB} $<TARGET_FILE:controls_window>
                 --gtest_filter=MessageStrip.*:StripInWindow.*)
add_test(NAME controls_actions
         COMMAND ${TIDEMARK_CONTROLS_XVFB} $<TARGET_FILE:controls_window>
                 --gtest_filter=ControlActions.*)
# Concurrent `xvfb-run -a` can pick the same display number: every Xvfb test shares one lock.
set_tests_properties(controls_strip controls_actions PROPERTIES RESOURCE_LOCK xvfb)
