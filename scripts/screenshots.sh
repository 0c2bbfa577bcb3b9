#!/usr/bin/env bash
# Screenshots of the plug-in window in both themes, taken from the Standalone on a private X
# server with a throw-away HOME: docs/screenshot-dark.png and docs/screenshot-light.png.
#
#   scripts/screenshots.sh            # builds into ./build when the Standalone is missing
#   BUILD_DIR=build-foo scripts/screenshots.sh
#   KEEP_WORK=1 scripts/screenshots.sh   # also keeps the whole-window shots in the temp folder
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)

build_dir=${BUILD_DIR:-build}
app="$build_dir/Tidemark_artefacts/Release/Standalone/Tidemark"
out_dir="$root/docs"

for tool in xvfb-run xdotool xprop import; do
    command -v "$tool" >/dev/null || scripts/deps.sh
done

if [ ! -x "$app" ]; then
    cmake -S . -B "$build_dir" -G Ninja -DCMAKE_BUILD_TYPE=Release
    cmake --build "$build_dir" --target Tidemark_Standalone
fi
app=$(realpath "$app")
mkdir -p "$out_dir"

work=$(mktemp -d)
trap '[ -n "${KEEP_WORK:-}" ] && echo "kept $work" || rm -rf "$work"' EXIT

# Runs on the private display: starts the app, waits for its window and crops the editor out of
# it (the window also holds the framework's options bar and muted-input banner above the editor).
cat >"$work/shoot.sh" <<'EOF'
#!/usr/bin/env bash
set -euo pipefail
app=$1 home=$2 png=$3 click_theme=${4:-}

# A display without a window manager lacks the atoms JUCE looks up only if they exist; without
# them it cannot create its window. Setting them as a property value interns them; -noreset
# keeps them when this client disconnects.
for atom in WM_PROTOCOLS WM_TAKE_FOCUS WM_DELETE_WINDOW WM_CHANGE_STATE WM_STATE \
            _MOTIF_WM_HINTS _NET_WM_PING _NET_WM_STATE _NET_WM_STATE_HIDDEN \
            _NET_WM_STATE_FULLSCREEN _NET_WM_STATE_SKIP_TASKBAR _NET_WM_STATE_ABOVE \
            _NET_WM_WINDOW_TYPE _NET_WM_WINDOW_TYPE_NORMAL _NET_WM_WINDOW_TYPE_COMBO \
            _NET_WM_ALLOWED_ACTIONS _NET_WM_ACTION_RESIZE _NET_WM_ACTION_FULLSCREEN \
            _NET_WM_ACTION_MINIMIZE _NET_WM_ACTION_CLOSE; do
    xprop -root -f _TIDEMARK_ATOM 32a -set _TIDEMARK_ATOM "$atom"
done

HOME=$home "$app" >/dev/null 2>&1 &
pid=$!
trap 'kill "$pid" 2>/dev/null || true; wait "$pid" 2>/dev/null || true' EXIT

window=""
for _ in $(seq 1 100); do
    window=$(xdotool search --onlyvisible --name '^Tidemark$' 2>/dev/null | head -n 1 || true)
    [ -n "$window" ] && break
    sleep 0.2
done
[ -n "$window" ] || { echo "the Tidemark window did not appear" >&2; exit 1; }
sleep 2 # let it lay out and paint

eval "$(xdotool getwindowgeometry --shell "$window")"

# The editor (629 x 435 at opening) fills the bottom of the window inside its equal side and
# bottom borders.
editor_width=629 editor_height=435
border=$(((WIDTH - editor_width) / 2))
editor_x=$((X + border)) editor_y=$((Y + HEIGHT - border - editor_height))

if [ -n "$click_theme" ]; then
    # The theme button's centre, (597, 370) on the 662 x 458 canvas, scaled by 435 / 458; the
    # click switches to the light theme and names the change in the message strip.
    xdotool mousemove $((editor_x + 567)) $((editor_y + 351)) click 1
    sleep 0.4
    xdotool mousemove $((editor_x + 300)) $((editor_y + 200)) # off the button: no hover tint
    sleep 0.2
fi

import -window root -crop "${WIDTH}x${HEIGHT}+${X}+${Y}" +repage "$png.window.png"
import -window root -crop "${editor_width}x${editor_height}+${editor_x}+${editor_y}" +repage "$png"
EOF
chmod +x "$work/shoot.sh"

# Dark is the first-use theme; the light shot switches with the theme button, so its strip shows
# the message that the click produces.
shoot() {
    local theme=$1 home="$work/home-$1" click=""
    mkdir -p "$home"
    [ "$theme" = light ] && click=yes
    xvfb-run -a -s "-noreset -screen 0 1280x1024x24" \
        "$work/shoot.sh" "$app" "$home" "$work/screenshot-$theme.png" "$click"
    cp "$work/screenshot-$theme.png" "$out_dir/screenshot-$theme.png"
    echo "wrote docs/screenshot-$theme.png"
}

shoot dark
shoot light
