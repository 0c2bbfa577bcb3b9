#!/usr/bin/env bash
# Builds the plug-in in release: VST3, LV2 and Standalone (and AU on macOS).
set -euo pipefail
cd "$(dirname "$0")/.."
[ "$(uname)" = "Linux" ] && scripts/deps.sh

cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=Release
cmake --build build --target Tidemark_All

out="build/Tidemark_artefacts/Release"
echo
echo "VST3:       $PWD/$out/VST3/Tidemark.vst3"
echo "LV2:        $PWD/$out/LV2/Tidemark.lv2"
echo "Standalone: $PWD/$out/Standalone/Tidemark"
