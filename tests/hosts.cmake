# The built bundles in real hosts: LV2 through lilv, VST3 through JUCE's own plug-in hosting, and
# the standalone application on a private X display. None of these link the plug-in's code: they
# load what the build ships.
find_package(PkgConfig REQUIRED)
pkg_check_modules(LILV REQUIRED IMPORTED_TARGET lilv-0)
find_package(X11 REQUIRED)
find_package(Python3 REQUIRED COMPONENTS Interpreter)

# LV2: a lilv host on the bundle, whose metadata the build has already corrected.
add_executable(hosts_lv2 hosts_lv2.cpp)
target_compile_options(hosts_lv2 PRIVATE ${TIDEMARK_WARNINGS})
target_include_directories(hosts_lv2 PRIVATE "${PROJECT_SOURCE_DIR}/Source")
target_compile_definitions(hosts_lv2 PRIVATE TIDEMARK_LV2_BUNDLE="$<TARGET_FILE_DIR:Tidemark_LV2>")
target_link_libraries(hosts_lv2 PRIVATE PkgConfig::LILV GTest::gtest_main)
add_dependencies(hosts_lv2 Tidemark_LV2)
gtest_discover_tests(hosts_lv2 TEST_PREFIX "hosts.lv2." PROPERTIES TIMEOUT 120)

# What a user's LV2 tools say about the bundle.
add_test(NAME hosts.lv2.lv2info
         COMMAND ${CMAKE_COMMAND} -E env "LV2_PATH=$<TARGET_FILE_DIR:Tidemark_LV2>/.."
                 lv2info "${TIDEMARK_LV2_URI}")
set_tests_properties(hosts.lv2.lv2info PROPERTIES
    TIMEOUT 60
    PASS_REGULAR_EXPRESSION "${TIDEMARK_LV2_URI}\n.*Name: +Tidemark")

# VST3: JUCE's VST3 hosting in a program of its own, built from the JUCE modules alone.
juce_add_console_app(hosts_vst3 PRODUCT_NAME "hosts_vst3")
target_sources(hosts_vst3 PRIVATE hosts_vst3.cpp)
set_source_files_properties(hosts_vst3.cpp PROPERTIES COMPILE_OPTIONS "${TIDEMARK_WARNINGS}")
target_include_directories(hosts_vst3 PRIVATE "${PROJECT_SOURCE_DIR}/Source")
target_compile_definitions(hosts_vst3 PRIVATE
    JUCE_PLUGINHOST_VST3=1
    JUCE_WEB_BROWSER=0
    JUCE_USE_CURL=0
    JUCE_USE_FLAC=0
    JUCE_USE_OGGVORBIS=0
    JUCE_MODAL_LOOPS_PERMITTED=0
    TIDEMARK_VST3_BINARY="$<TARGET_FILE:Tidemark_VST3>")
target_link_libraries(hosts_vst3 PRIVATE
    juce::juce_audio_processors
    juce::juce_recommended_config_flags
    GTest::gtest_main)
add_dependencies(hosts_vst3 Tidemark_VST3)
gtest_discover_tests(hosts_vst3 TEST_PREFIX "hosts.vst3." PROPERTIES TIMEOUT 120)

# Standalone: the application on its own X display, closed the ways a desktop user closes it.
add_executable(hosts_xclient hosts_xclient.cpp)
target_compile_options(hosts_xclient PRIVATE ${TIDEMARK_WARNINGS})
target_link_libraries(hosts_xclient PRIVATE X11::X11)
add_dependencies(hosts_xclient Tidemark_Standalone)
foreach(case IN ITEMS test_window_shows_and_close_request_quits test_ctrl_c_quits)
    add_test(NAME hosts.standalone.${case}
             COMMAND "${Python3_EXECUTABLE}" "${CMAKE_CURRENT_SOURCE_DIR}/hosts_standalone.py"
                     --app "$<TARGET_FILE:Tidemark_Standalone>"
                     --xclient "$<TARGET_FILE:hosts_xclient>"
                     "StandaloneApp.${case}")
    set_tests_properties(hosts.standalone.${case} PROPERTIES TIMEOUT 180)
endforeach()
