#!/usr/bin/env bash
# The README's pictures, docs/screenshot-dark.png and docs/screenshot-light.png: the plug-in window
# while a host plays, so that the view shows level bars and the playhead. The Standalone has no
# audio device here, so tests/screenshots.cpp plays a drum loop through the real processor under
# a playing play head and paints the real editor, without a display; see that file for the scene.
#
#   scripts/screenshots.sh            # builds into ./build when needed
#   BUILD_DIR=build-foo scripts/screenshots.sh
set -euo pipefail
cd "$(dirname "$0")/.."

build_dir=${BUILD_DIR:-build}

[ "$(uname)" = "Linux" ] && scripts/deps.sh
if [ ! -f "$build_dir/CMakeCache.txt" ]; then
    cmake -S . -B "$build_dir" -G Ninja -DCMAKE_BUILD_TYPE=Release
fi
cmake --build "$build_dir" --target tidemark_screenshots
DISPLAY= "$build_dir/tests/tidemark_screenshots" docs
