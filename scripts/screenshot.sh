#!/usr/bin/env bash
# Takes a picture of the main window under a virtual X display (Xvfb) and
# writes it to docs/screenshot.png. Runs the client with a throw-away home, so
# it starts with the design settings and touches nothing of the user's.
# Usage: scripts/screenshot.sh [path/to/velmora]
#   SHOT_MASTER=file  starts the client on that Master.dat (messages to show)
#   SHOT_OUT=file     writes the picture there instead
set -euo pipefail
cd "$(dirname "$0")/.."
app=$(realpath "${1:-build/src/app/velmora}")
[ -x "$app" ] || { echo "screenshot: no client at $app (build it first)" >&2; exit 1; }
out=$(realpath -m "${SHOT_OUT:-docs/screenshot.png}")
mkdir -p docs

tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
mkdir -p "$tmp/home" "$tmp/data" "$tmp/run"
chmod 700 "$tmp/run"
if [ -n "${SHOT_MASTER:-}" ]; then
  mkdir -p "$tmp/data/Data"
  cp "$SHOT_MASTER" "$tmp/data/Data/Master.dat"
fi

# Inside the virtual display: start the client, wait for it to draw, grab the
# window's area (design place 30,0, size 827x639; no window manager, so no frame).
cat > "$tmp/shot.sh" <<'INNER'
#!/usr/bin/env bash
set -euo pipefail
cd "$DATA"
"$APP" &
pid=$!
sleep "${SHOT_DELAY:-4}"
import -window root -crop 827x639+30+0 +repage "$OUT"
kill "$pid"
wait "$pid" 2>/dev/null || true
INNER
chmod +x "$tmp/shot.sh"

env -u DBUS_SESSION_BUS_ADDRESS -u WAYLAND_DISPLAY \
  HOME="$tmp/home" XDG_CONFIG_HOME="$tmp/home/.config" XDG_DATA_HOME="$tmp/data" \
  XDG_RUNTIME_DIR="$tmp/run" APP="$app" DATA="$tmp/data" OUT="$out" QT_QPA_PLATFORM=xcb \
  xvfb-run -a -s "-screen 0 900x700x24" "$tmp/shot.sh"
echo "screenshot: wrote $out"
