#!/usr/bin/env bash
# Checks that no code in src/ waits in a nested event loop (a QEventLoop, the
# event loop spun by hand with processEvents, or RunWhileResponsive, which
# spun one): every request and copy is a job (src/transport/JobRunner.h). A
# modal dialog's exec() is no such wait and is not looked for. Exits non-zero
# and names each place.
#   scripts/check-no-nested-loops.sh
set -euo pipefail
cd "$(dirname "$0")/.."

bad=0
while IFS=: read -r file line text; do
  echo "$file:$line: a nested event loop: $text"
  bad=$((bad + 1))
done < <(grep -rnE '\bQEventLoop\b|processEvents[[:space:]]*\(|\bRunWhileResponsive\b' --include='*.cpp' --include='*.h' src |
         grep -vE '^[^:]+:[0-9]+:[[:space:]]*//' || true)
if [ "$bad" -ne 0 ]; then
  echo "$bad nested event loops in src/ (run the work as a job: src/transport/JobRunner.h)"
  exit 1
fi
echo "no nested event loops in src/"
