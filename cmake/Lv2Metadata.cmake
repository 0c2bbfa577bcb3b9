# Corrects the LV2 bundle's generated metadata after every link of the LV2 wrapper.
# JUCE writes dsp.ttl with its juce_lv2_helper in an earlier POST_BUILD step of the same target,
# and CMake runs a target's POST_BUILD steps in the order they were added, so this one sees the
# freshly generated file. See fix_lv2_metadata.cmake for what it corrects.
# JUCE's own copy-after-build step is added inside juce_add_plugin too, before this one: with
# COPY_PLUGIN_AFTER_BUILD on, the installed copy would miss the correction.
if(TARGET Tidemark_LV2)
    add_custom_command(TARGET Tidemark_LV2 POST_BUILD
        COMMAND "${CMAKE_COMMAND}" "-DTTL_FILE=$<TARGET_FILE_DIR:Tidemark_LV2>/dsp.ttl"
                -P "${CMAKE_CURRENT_LIST_DIR}/fix_lv2_metadata.cmake"
        COMMENT "Correcting the LV2 bundle's scale points and maintainer address"
        VERBATIM)
endif()
