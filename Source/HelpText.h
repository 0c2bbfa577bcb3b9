#pragma once

#include <juce_core/juce_core.h>

#include <string>
#include <unordered_map>

// One-line help texts for the message strip, from the embedded "help.json".
namespace HelpText
{
using Map = std::unordered_map<std::string, juce::String>;

// The help text of a key (a parameter ID or "action.*"), or an empty string.
juce::String lookup(juce::StringRef key);

// Builds a help map from JSON text: every member but "_comment", first occurrence wins. Text that
// does not parse, or is not an object, gives an empty map.
Map parse(const char* data, int size);

// Whether the process-wide map has been built yet (lookups of an empty key never build it).
bool isMapBuilt();
} // namespace HelpText
