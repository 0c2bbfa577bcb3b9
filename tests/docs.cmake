# The README's pictures: a program that plays a drum loop through the processor under a playing
# play head and paints the editor in both themes. scripts/screenshots.sh runs it into docs/; the
# test runs it into the build folder, so that it keeps working.
add_executable(tidemark_screenshots screenshots.cpp)
tidemark_use_plugin_code(tidemark_screenshots)
target_compile_options(tidemark_screenshots PRIVATE ${TIDEMARK_WARNINGS})
target_link_libraries(tidemark_screenshots PRIVATE GTest::gtest)
add_test(NAME docs.screenshots
         COMMAND tidemark_screenshots "${CMAKE_CURRENT_BINARY_DIR}/screenshots")
set_tests_properties(docs.screenshots PROPERTIES ENVIRONMENT "DISPLAY=" TIMEOUT 120)
