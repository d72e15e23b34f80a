#!/usr/bin/env bash
# Measures the real client's start under a virtual X display (Xvfb): the CPU
# time (getrusage) and resident memory (VmRSS) of the process once its list is
# shown, over an empty store, a store of one message and a 32,767-record
# Master.dat, and prints the ratios as bench_startup does, with its targets. Each start runs in a
# throw-away home; the client writes its figures to the file named by
# VELMORA_START_FIGURES.
# Usage: scripts/measure-start.sh [RUNS]   (default 7; after a build of
#        velmora and bench_startup in build/)
set -euo pipefail
cd "$(dirname "$0")/.."
runs=${1:-7}
app=$(realpath build/src/app/velmora)
gen=$(realpath build/bench/startup/bench_startup)
[ -x "$app" ] && [ -x "$gen" ] || { echo "measure-start: build velmora and bench_startup first" >&2; exit 1; }

tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
"$gen" --write-store "$tmp/store"
file_bytes=$(stat -c %s "$tmp/store/Data/Master.dat")
"$gen" --write-one-message "$tmp/one"

cat > "$tmp/starts.sh" <<'INNER'
#!/usr/bin/env bash
# Inside the virtual display: one start per run and kind, alternating.
set -euo pipefail
for ((i = 0; i < RUNS; i++)); do
  for kind in empty one full; do
    run="$TMP/run-$kind-$i"
    mkdir -p "$run/home" "$run/data/Data" "$run/xdg"
    chmod 700 "$run/xdg"
    [ "$kind" = full ] && cp "$TMP/store/Data/Master.dat" "$run/data/Data/"
    [ "$kind" = one ] && cp "$TMP/one/Data/Master.dat" "$run/data/Data/"
    # As bench_startup does: memory the last start freed goes back to the
    # virtual machine's host first, as it has before any start by hand.
    sleep 2.5
    (cd "$run/data" && env HOME="$run/home" XDG_CONFIG_HOME="$run/home/.config" \
       XDG_DATA_HOME="$run/data" XDG_RUNTIME_DIR="$run/xdg" VELMORA_START_FIGURES="$run/figures" \
       "$APP" >/dev/null 2>&1) &
    pid=$!
    for ((t = 0; t < 300; t++)); do
      [ -s "$run/figures" ] && break
      sleep 0.1
    done
    kill "$pid" 2>/dev/null || true
    wait "$pid" 2>/dev/null || true
    [ -s "$run/figures" ] || { echo "measure-start: the client did not start ($kind)" >&2; exit 1; }
    echo "$kind $(cat "$run/figures")" >> "$TMP/figures"
  done
done
INNER
chmod +x "$tmp/starts.sh"
env -u DBUS_SESSION_BUS_ADDRESS -u WAYLAND_DISPLAY QT_QPA_PLATFORM=xcb TMP="$tmp" APP="$app" \
  RUNS="$runs" xvfb-run -a -s "-screen 0 900x700x24" dbus-run-session -- "$tmp/starts.sh"

python3 - "$tmp/figures" "$file_bytes" <<'PY'
import statistics, sys
rows = [line.split() for line in open(sys.argv[1])]
fig = {k: [(int(c), int(r), int(n)) for kind, c, r, n in rows if kind == k]
       for k in ("empty", "one", "full")}
assert all(n == 32767 for _, _, n in fig["full"]), "the full store did not load whole"
cpu = {k: statistics.median(c for c, _, _ in v) / 1000 for k, v in fig.items()}
rss = {k: statistics.median(r for _, r, _ in v) / 1024 for k, v in fig.items()}
file_mib = int(sys.argv[2]) / 1048576
print(f"starts: {len(fig['full'])} of each; CPU ms empty {sorted(c // 1000 for c, _, _ in fig['empty'])}"
      f" full {sorted(c // 1000 for c, _, _ in fig['full'])}")
cr = cpu["full"] / cpu["empty"]
mr = (rss["full"] - rss["one"]) / file_mib
print(f"{'Start-up, 32,767 records / empty store':50} {cr:5.2f}x (CPU time, medians "
      f"{cpu['full']:.0f} / {cpu['empty']:.0f} ms; target <= 1.3x) {'ok' if cr <= 1.3 else 'MISSED'}")
print(f"{'Resident memory the loaded table adds / file':50} {mr:5.2f}x ({rss['full'] - rss['one']:+.1f} MiB "
      f"for a {file_mib:.1f} MiB file; target <= 1.5x) {'ok' if mr <= 1.5 else 'MISSED'}")
me = rss["full"] - rss["empty"]
print(f"{'  the same against the empty store':50} {me / file_mib:5.2f}x ({me:+.1f} MiB; the fonts of drawn mail included)")
PY
