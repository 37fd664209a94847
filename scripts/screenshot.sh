#!/usr/bin/env bash
# Takes the README's picture of the dialog: the player playing the demo tune
# in a real window manager's frame (openbox) on Xvfb.
#
#   scripts/screenshot.sh [BUILD_DIR] [OUT.png]
#
# Needs Debian's xvfb, openbox, x11-apps (xwd), x11-utils (xwininfo) and
# imagemagick (convert); they are not needed to build or test.
set -euo pipefail

build=${1:-build}
out=${2:-docs/zirpel-dialog.png}
display=":$((60 + $$ % 30))"
scratch=$(mktemp -d)
pids=()
cleanup() {
    for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
    rm -rf "$scratch"
}
trap cleanup EXIT

Xvfb "$display" -screen 0 480x240x24 -nolisten tcp >/dev/null 2>&1 &
pids+=($!)
for _ in $(seq 200); do xdpyinfo -display "$display" >/dev/null 2>&1 && break; sleep 0.05; done
DISPLAY=$display openbox >/dev/null 2>&1 &
pids+=($!)
sleep 1

caption="zirpel-demo.sid - Zirpel v0.91"
# A settings folder of its own: the picture shows the defaults.
DISPLAY=$display QT_QPA_PLATFORM=xcb SDL_AUDIODRIVER=dummy XDG_CONFIG_HOME=$scratch \
    "$build/ui/zirpel" demo/zirpel-demo.sid >/dev/null 2>&1 &
pids+=($!)
client=""
for _ in $(seq 200); do
    client=$(xwininfo -display "$display" -name "$caption" 2>/dev/null |
        sed -n 's/^xwininfo: Window id: \(0x[0-9a-f]*\).*/\1/p') && [ -n "$client" ] && break
    sleep 0.05
done
[ -n "$client" ] || { echo "screenshot: no window captioned '$caption'" >&2; exit 1; }
sleep 2  # the bar shows the load of a few passes

# The window manager's frame is the client's parent below the root.
frame=$client
while :; do
    parent=$(xwininfo -display "$display" -children -id "$frame" |
        sed -n 's/^  Parent window id: \(0x[0-9a-f]*\).*/\1/p')
    root=$(xwininfo -display "$display" -root | sed -n 's/^xwininfo: Window id: \(0x[0-9a-f]*\).*/\1/p')
    [ "$parent" = "$root" ] && break
    frame=$parent
done
xwd -display "$display" -id "$frame" -silent > "$scratch/shot.xwd"
convert "$scratch/shot.xwd" "$out"
echo "wrote $out"
