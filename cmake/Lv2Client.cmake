# The LV2 build compiles a corrected copy of JUCE's LV2 client, made here at configure time from
# the installed JUCE. The installed files stay untouched and the repository holds only our own
# lines: the edits below and the two headers in Source/Lv2Client.
#
# What the framework's client (JUCE 7.0.5, and unchanged up to 8.0.12) gets wrong in real LV2
# hosts, and what the copy does instead:
# - It reads the song position only from time:beat (Ardour and jalv never send one: they send
#   time:bar and time:barBeat), counts beats in quarter notes whatever time:beatUnit says, and
#   forgets the whole position at the start of every block, although hosts such as jalv send one
#   only when something changes. The copy's play head (SongPlayHead.h) holds the last position and
#   moves it on with the frames processed, so every block sees tempo, transport and quarter-note
#   position.
# - It never answers a host's patch:Get, so hosts show 0 for every parameter. The copy answers
#   (PatchGetReader.h) with the patch:Set messages the client already sends for changed values,
#   and announces every value after instantiation and after a state restore.
# - The bundle's dsp.ttl gives a choice parameter lv2:minimum 0 and lv2:maximum n - 1 (the choice
#   index, which is also what a patch:Set carries) but writes its scale points normalised
#   (0, 1/(n-1), ..., 1): a host that builds its menu from them sends the wrong choice. The copy
#   writes each point's plain value. It also writes the maintainer's address as a mailto: IRI
#   rather than a bare relative one that hosts resolve against the bundle's path.
#
# The client lives in one translation unit that also writes the bundle's .ttl files (JUCE's
# juce_lv2_helper asks the built module for them), so the copy replaces that unit in the LV2
# wrapper's sources; the VST3 and Standalone builds keep the framework's own. Each edit must match
# the installed text exactly once, or configure stops: another JUCE version needs its edits
# checked here. From JUCE 7.0.6 on, the client's code sits in juce_audio_plugin_client_LV2.cpp
# itself, which is read when there is no LV2/juce_LV2_Client.cpp.

set(lv2_client_dir "${JUCE_MODULES_DIR}/juce_audio_plugin_client")
set(lv2_client_source "${lv2_client_dir}/LV2/juce_LV2_Client.cpp")
if(NOT EXISTS "${lv2_client_source}")
    set(lv2_client_source "${lv2_client_dir}/juce_audio_plugin_client_LV2.cpp")
endif()
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS "${lv2_client_source}")

file(READ "${lv2_client_source}" lv2_client_text)
string(REPLACE "\r" "" lv2_client_text "${lv2_client_text}")

# Replaces `anchor` with `replacement` in the client's text; the anchor must occur exactly once.
function(tidemark_edit_lv2_client anchor replacement)
    string(REPLACE "${anchor}" "" without "${lv2_client_text}")
    string(LENGTH "${lv2_client_text}" with_length)
    string(LENGTH "${without}" without_length)
    string(LENGTH "${anchor}" anchor_length)
    math(EXPR count "(${with_length} - ${without_length}) / ${anchor_length}")
    if(NOT count EQUAL 1)
        message(FATAL_ERROR
            "JUCE's LV2 client (${lv2_client_source}, JUCE ${JUCE_VERSION}) does not have the shape "
            "that cmake/Lv2Client.cmake corrects: this text occurs ${count} times instead of once:\n"
            "${anchor}\n"
            "Check the edits in cmake/Lv2Client.cmake against this JUCE version.")
    endif()
    string(REPLACE "${anchor}" "${replacement}" edited "${lv2_client_text}")
    set(lv2_client_text "${edited}" PARENT_SCOPE)
endfunction()

tidemark_edit_lv2_client([=[
#include <fstream>
]=] [=[
#include <fstream>

#include "PatchGetReader.h"
#include "SongPlayHead.h"
]=])

# The song position: held from one time:Position to the next and moved on after every block.
tidemark_edit_lv2_client([=[
    PlayHead playHead;
]=] [=[
    tidemark::lv2::SongPlayHead playHead;
    tidemark::lv2::PatchGetReader patchGetReader { mapFeature, JucePlugin_LV2URI };
]=])
tidemark_edit_lv2_client([=[
        playHead.invalidate();
]=] "")
tidemark_edit_lv2_client([=[
        for (auto i = 0, end = processor->getTotalNumOutputChannels(); i < end; ++i)
        {
            const auto src = audio.getReadPointer (i);
]=] [=[
        playHead.advance (numSteps);

        for (auto i = 0, end = processor->getTotalNumOutputChannels(); i < end; ++i)
        {
            const auto src = audio.getReadPointer (i);
]=])

# Parameter values: a value asked for goes out with the next block's patch:Set messages, the
# same path as a value changed by the plug-in's own editor.
tidemark_edit_lv2_client([=[
    struct Options
    {
        bool parameterValue, gestureBegin, gestureEnd;
    };
]=] [=[
    // Sends the current value of the parameter with this URID with the next block, or of every
    // parameter when the URID is 0.
    void announceValue (LV2_URID urid) noexcept
    {
        for (size_t index = 0; index < indexToUridMap.size(); ++index)
            if (urid == 0 || indexToUridMap[index] == urid)
                if (auto* param = legacyParameters.getParamForIndex ((int) index))
                    stateCache.setValueAndBits (index, param->getValue(), newClientValue);
    }

    struct Options
    {
        bool parameterValue, gestureBegin, gestureEnd;
    };
]=])
tidemark_edit_lv2_client([=[
            playHead.readNewInfo (event);
]=] [=[
            playHead.readNewInfo (event);
            patchGetReader.read (event, [this] (LV2_URID urid) { parameters.announceValue (urid); });
]=])
tidemark_edit_lv2_client([=[
        prepare (sampleRate, (int) maxBlockSize);
    }
]=] [=[
        prepare (sampleRate, (int) maxBlockSize);
        parameters.announceValue (0);
    }
]=])
tidemark_edit_lv2_client([=[
            processor->setCurrentProgram (programIndex);
]=] [=[
            processor->setCurrentProgram (programIndex);
            parameters.announceValue (0);
]=])
tidemark_edit_lv2_client([=[
        processor->setStateInformation (block.getData(), (int) block.getSize());
]=] [=[
        processor->setStateInformation (block.getData(), (int) block.getSize());
        parameters.announceValue (0);
]=])

# The bundle's metadata.
tidemark_edit_lv2_client([=[
    static Result writeDspTtl (AudioProcessor& proc, const File& libraryPath)
]=] [=[
    // A scale point's value in the parameter's own units, like its lv2:minimum and lv2:maximum.
    static float plainValue (const AudioProcessorParameter& param, float normalised)
    {
        if (auto* ranged = dynamic_cast<const RangedAudioParameter*> (&param))
            return ranged->convertFrom0to1 (normalised);
        return normalised;
    }

    static Result writeDspTtl (AudioProcessor& proc, const File& libraryPath)
]=])
tidemark_edit_lv2_client([=[
                          "\t\trdf:value " << value << " ;\n"
]=] [=[
                          "\t\trdf:value " << plainValue (param, value) << " ;\n"
]=])
tidemark_edit_lv2_client([=[
              "\t\tfoaf:mbox <" JucePlugin_ManufacturerEmail "> ;\n"
]=] [=[
              "\t\tfoaf:mbox <mailto:" JucePlugin_ManufacturerEmail "> ;\n"
]=])

# Written only when it changes, so that a reconfigure does not rebuild the LV2 wrapper.
set(lv2_client_copy "${CMAKE_BINARY_DIR}/Lv2Client/juce_audio_plugin_client_LV2.cpp")
set(lv2_client_text "// Made by cmake/Lv2Client.cmake from ${lv2_client_source}: do not edit.\n\n${lv2_client_text}")
if(EXISTS "${lv2_client_copy}")
    file(READ "${lv2_client_copy}" lv2_client_previous)
endif()
if(NOT lv2_client_previous STREQUAL lv2_client_text)
    file(WRITE "${lv2_client_copy}" "${lv2_client_text}")
endif()

# The alias juce::juce_audio_plugin_client_LV2 cannot be edited; its library can.
get_target_property(lv2_wrapper_sources juce_audio_plugin_client_LV2 INTERFACE_SOURCES)
list(FIND lv2_wrapper_sources "${lv2_client_dir}/juce_audio_plugin_client_LV2.cpp" lv2_client_index)
if(lv2_client_index EQUAL -1)
    message(FATAL_ERROR "JUCE's LV2 wrapper does not compile ${lv2_client_dir}/juce_audio_plugin_client_LV2.cpp")
endif()
list(REMOVE_AT lv2_wrapper_sources ${lv2_client_index})
list(APPEND lv2_wrapper_sources "${lv2_client_copy}")
set_target_properties(juce_audio_plugin_client_LV2 PROPERTIES INTERFACE_SOURCES "${lv2_wrapper_sources}")
target_include_directories(Tidemark_LV2 PRIVATE "${CMAKE_CURRENT_LIST_DIR}/../Source/Lv2Client")
