# Editor tests: layout, themes, pixels and bindings paint into images in-process; what needs a
# real window, pointer or popup runs under Xvfb.

function(tidemark_editor_test target)
    add_executable(${target} ${ARGN})
    tidemark_use_plugin_code(${target})
    target_include_directories(${target} PRIVATE ${CMAKE_CURRENT_SOURCE_DIR})
    target_compile_options(${target} PRIVATE ${TIDEMARK_WARNINGS})
    target_link_libraries(${target} PRIVATE GTest::gtest_main)
endfunction()

tidemark_editor_test(tidemark_editor_tests
    editor_layout_test.cpp
    editor_theme_test.cpp
    editor_pixels_test.cpp
    editor_bindings_test.cpp)
gtest_discover_tests(tidemark_editor_tests TEST_PREFIX "editor.")

# Writes the all-users settings file (when absent, removed afterwards): nothing else may run then.
tidemark_editor_test(tidemark_editor_all_users_tests editor_all_users_test.cpp)
add_test(NAME editor.all_users_settings COMMAND tidemark_editor_all_users_tests)
set_tests_properties(editor.all_users_settings PROPERTIES RUN_SERIAL TRUE)

# A real window on a private X server. Every test that starts one shares the "xvfb" lock:
# concurrent `xvfb-run -a` can pick the same display number.
tidemark_editor_test(tidemark_editor_window_tests editor_window_test.cpp)
add_test(NAME editor.window
         COMMAND xvfb-run -a -s "-screen 0 1600x1200x24" $<TARGET_FILE:tidemark_editor_window_tests>)
set_tests_properties(editor.window PROPERTIES RESOURCE_LOCK xvfb)
