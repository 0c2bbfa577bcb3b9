#pragma once

#include <array>

// The names of the plug-in's parameters, for everything that refers to them: the processor's
// parameter layout (createParameterLayout), the editor's bindings, the view, the tests and hosts.
// Plain C++ with no framework include, so that code which never links the framework reads the
// same definitions.

// Parameter IDs: they identify the parameters to the host, key the saved state and the help
// texts, and bind the editor's widgets. A saved session refers to them, so they never change.
namespace ParamId
{
inline constexpr const char* kRate = "pumprate";
inline constexpr const char* kDepth = "pumpdepth";
inline constexpr const char* kAttack = "pumpattack";
inline constexpr const char* kRelease = "pumprelease";
inline constexpr const char* kShape = "pumpshape";
inline constexpr const char* kOn = "pumpon";

// Every ID, in the processor's parameter order.
inline constexpr std::array<const char*, 6> kAll{kRate, kDepth, kAttack, kRelease, kShape, kOn};
} // namespace ParamId

// The texts of the rate choices, in choice-index order.
inline constexpr std::array<const char*, 5> kRateChoices{"1/1", "1/2", "1/4", "1/8", "1/16"};
