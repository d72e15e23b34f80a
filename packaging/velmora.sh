#!/bin/sh
# Installed as bin/velmora: the client keeps Data/ and ATTACH/ in the folder it
# starts in, so a start from the menu or a shell runs it in the user's data
# folder rather than wherever that happened to be (often $HOME or /).
set -e
if [ -n "${XDG_DATA_HOME:-}" ]; then
  data="$XDG_DATA_HOME/Velmora"
elif [ -n "${HOME:-}" ]; then
  data="$HOME/.local/share/Velmora"
else
  echo "velmora: neither XDG_DATA_HOME nor HOME is set; no folder for the messages." >&2
  exit 1
fi
here=$(dirname "$(readlink -f "$0")")
mkdir -p "$data"
cd "$data"
exec "$here/@VELMORA_CLIENT_FROM_BIN@" "$@"
