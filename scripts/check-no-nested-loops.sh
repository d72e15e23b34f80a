#!/usr/bin/env bash
# Checks that no code in src/ waits in a nested event loop (a QEventLoop, the
# event loop spun by hand with processEvents, or RunWhileResponsive, which
# spins one) but the places still listed
# below, which are to become jobs (issue 39). A modal dialog's exec() is no
# such wait and is not looked for. Exits non-zero and names each new place.
#   scripts/check-no-nested-loops.sh
set -euo pipefail
cd "$(dirname "$0")/.."

# What still waits: the transport's wait for a request made on the GUI thread
# (downloads, the collection of confirmations, the claim; CurlTls.cpp: the
# read of a presented certificate)
# and the attachment window's copy and its wait to be hidden.
allowed=(src/transport/ResponsiveWait.h src/transport/ResponsiveWait.cpp
         src/transport/CurlTransport.cpp src/transport/CurlTls.cpp src/attach/TFormTenpu.cpp src/attach/TFormTenpuItems.cpp)

bad=0
while IFS=: read -r file line text; do
  if printf '%s\n' "${allowed[@]}" | grep -qx -- "$file"; then continue; fi
  echo "$file:$line: a nested event loop: $text"
  bad=$((bad + 1))
done < <(grep -rnE '\bQEventLoop\b|processEvents[[:space:]]*\(|\bRunWhileResponsive\b' --include='*.cpp' --include='*.h' src |
         grep -vE '^[^:]+:[0-9]+:[[:space:]]*//' || true)
if [ "$bad" -ne 0 ]; then
  echo "$bad nested event loops in src/ (run the work as a job: src/transport/JobRunner.h)"
  exit 1
fi
echo "no nested event loops in src/ but: ${allowed[*]}"
