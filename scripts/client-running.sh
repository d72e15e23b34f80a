#!/usr/bin/env bash
# Tells whether a Velmora client runs on a folder (the one holding Data):
# exit 0 when one does, 1 when none does, 2 on a wrong call.
#   usage: scripts/client-running.sh FOLDER
# A running client holds its lock file Data/Master.lock locked (flock); a file
# left by a client that was killed is not locked, and the next client takes it
# over.
set -euo pipefail

if [ $# -ne 1 ]; then
  echo "usage: $0 FOLDER" >&2
  exit 2
fi
lock="$1/Data/Master.lock"
[ -e "$lock" ] || exit 1
# Opened for reading only, so a file that has just gone is not created again:
# the client would take an empty lock file for one in use. Running as a
# process of its own, the check lets go of the file when it ends.
{ exec 9<"$lock"; } 2>/dev/null || exit 1
if flock -n 9; then
  exit 1
fi
exit 0
