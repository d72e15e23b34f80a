#!/usr/bin/env bash
# Starts the local velmora-service on 127.0.0.1:8460 unless something already
# answers there. On the first run it creates the data folder with a public demo
# site "demo" holding the members taro and hanako (random passwords, written to
# a file only the user can read) and a welcome message with an attachment
# waiting for taro.
#   usage: scripts/start-service.sh PATH/TO/velmora-service
set -euo pipefail

BIN=${1:?usage: $0 PATH/TO/velmora-service}
BIN=$(cd "$(dirname "$BIN")" && pwd)/$(basename "$BIN")
ADDR=127.0.0.1:8460
DATA=${VELMORA_SERVICE_DATA:-${XDG_DATA_HOME:-$HOME/.local/share}/Velmora/service}
ACCOUNTS=$DATA/demo-accounts.txt

# True when something accepts connections on the port.
answers() {
  timeout 2 bash -c "exec 3<>/dev/tcp/${ADDR%:*}/${ADDR##*:}" 2>/dev/null
}

show_accounts() {
  echo "Sign in with: directory host $ADDR, site demo, and a nickname and password from"
  if [ -r "$ACCOUNTS" ]; then
    echo "  $ACCOUNTS"
    sed 's/^/  /' "$ACCOUNTS"
  else
    # A second client (another XDG_DATA_HOME) reuses a service started for
    # another folder: the passwords are in that one's data.
    echo "  demo-accounts.txt in the data folder of the service already running"
    echo "  (by default $HOME/.local/share/Velmora/service/demo-accounts.txt)"
  fi
  return 0
}

if answers; then
  echo "velmora-service already answers on $ADDR"
  show_accounts
  exit 0
fi

umask 077
if [ ! -f "$DATA/velmora.db" ]; then
  # Built in a scratch folder and moved into place, so an interrupted first
  # run leaves nothing half made behind.
  mkdir -p "$(dirname "$DATA")"
  NEW=$(mktemp -d "$DATA.new.XXXXXX")
  trap 'rm -rf "$NEW"' EXIT
  "$BIN" init --data "$NEW" >/dev/null
  "$BIN" add-site demo --public --host "$ADDR" --data "$NEW" >/dev/null
  : >"$NEW/demo-accounts.txt"
  chmod 600 "$NEW/demo-accounts.txt"
  for nick in taro hanako; do
    pw=$(LC_ALL=C tr -dc 'A-Za-z0-9' </dev/urandom | head -c 12 || true)
    printf '%s\n' "$pw" | "$BIN" add-user demo "$nick" --data "$NEW" >/dev/null
    printf 'site demo  nickname %-7s password %s\n' "$nick" "$pw" >>"$NEW/demo-accounts.txt"
  done
  mkdir "$NEW/welcome"
  # The client keeps a received file under its own name only when the name
  # carries "_" and the current year; otherwise it stamps a new local name and
  # the viewer cannot list it. Dated, the welcome file shows its button.
  welcome="はじめに_$(date +%Y).txt"
  printf 'Velmora へようこそ。\r\nこのファイルはサービスから届いた添付ファイルです。\r\n' \
    | iconv -f UTF-8 -t CP932 >"$NEW/welcome/$welcome"
  printf 'taro さん、Velmora へようこそ。\n\nこのメッセージは hanako%%demo から届いた最初のメッセージです。\n返信や添付ファイルを試してみてください。\n' \
    | "$BIN" post --from 'hanako%demo' --to 'taro%demo' --title 'ようこそ Velmora へ' \
        --attach "$NEW/welcome/$welcome" --data "$NEW" >/dev/null
  rm -rf "$NEW/welcome"
  if [ -e "$DATA" ]; then rmdir "$DATA"; fi
  mv "$NEW" "$DATA"
  trap - EXIT
  echo "Created the demo site in $DATA"
fi

LOG=$DATA/service.log
# A session of its own: Ctrl+C on the client, or its terminal closing, must
# not take the service down with it.
# The service writes and rotates its own log; only what it says before the log
# is open (a port in use, say) lands in service.out.
setsid nohup "$BIN" serve --listen "$ADDR" --data "$DATA" --log "$LOG" \
  >"$DATA/service.out" 2>&1 </dev/null &
echo $! >"$DATA/service.pid"

for _ in $(seq 1 100); do
  if answers; then
    echo "velmora-service runs on $ADDR (pid $(cat "$DATA/service.pid"), log $LOG)"
    show_accounts
    exit 0
  fi
  if ! kill -0 "$(cat "$DATA/service.pid")" 2>/dev/null; then
    echo "velmora-service did not start; see $DATA/service.out and $LOG" >&2
    tail -n 5 "$LOG" >&2 || true
    exit 1
  fi
  sleep 0.1
done
echo "velmora-service did not answer on $ADDR within 10 s; see $LOG" >&2
exit 1
