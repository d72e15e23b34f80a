#!/usr/bin/env bash
# Runs a test command against a private, unlocked GNOME Keyring on a private
# session bus, with HOME and the XDG folders in a temporary folder, so the
# user's own keyring and settings are never touched.
set -euo pipefail

if [ "${VELMORA_KEYRING_INNER:-}" != "1" ]; then
  tmp=$(mktemp -d)
  trap 'rm -rf "$tmp"' EXIT
  export HOME="$tmp/home" XDG_DATA_HOME="$tmp/data" XDG_CONFIG_HOME="$tmp/config"
  export XDG_CACHE_HOME="$tmp/cache" XDG_RUNTIME_DIR="$tmp/run"
  mkdir -p "$HOME" "$XDG_DATA_HOME" "$XDG_CONFIG_HOME" "$XDG_CACHE_HOME" "$XDG_RUNTIME_DIR"
  chmod 700 "$XDG_RUNTIME_DIR"
  unset DBUS_SESSION_BUS_ADDRESS
  VELMORA_KEYRING_INNER=1 dbus-run-session -- "$0" "$@"
  exit $?
fi

# On the private bus: start the keyring, unlocked with a throw-away password.
printf 'velmora-test-keyring' | gnome-keyring-daemon --unlock --components=secrets >/dev/null
export VELMORA_TEST_KEYRING=1
"$@"
