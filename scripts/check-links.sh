#!/usr/bin/env bash
# Checks that every relative link and image in README.md, CONTRIBUTING.md and
# docs/**/*.md points to a file or folder that exists, and names each one that
# does not (FILE:LINE: TARGET); exits non-zero when any is broken. Links with
# a scheme (https:, mailto:) and links to an anchor of the same page are not
# checked; a link's "#anchor" is left off; code (fenced blocks and `spans`) is
# skipped, as it shows text, not links.
#   scripts/check-links.sh          the repository's documents
#   scripts/check-links.sh ROOT     the documents under ROOT instead
set -euo pipefail
root=${1:-$(dirname "$0")/..}
cd "$root"

files=()
for f in README.md CONTRIBUTING.md; do [ -f "$f" ] && files+=("$f"); done
if [ -d docs ]; then
  while IFS= read -r -d '' f; do files+=("$f"); done < <(find docs -name '*.md' -print0 | sort -z)
fi

bad=0
links=0
for f in "${files[@]}"; do
  dir=$(dirname "$f")
  # Inline links [text](target "title") and reference definitions [x]: target,
  # one per output line as LINE<TAB>TARGET.
  while IFS=$'\t' read -r line target; do
    links=$((links + 1))
    target=${target#<}
    target=${target%>}
    case $target in
      '' | '#'* | *:*) continue ;;
    esac
    path=${target%%#*}
    path=${path%%\?*}
    if [ ! -e "$dir/$path" ]; then
      echo "$f:$line: broken link: $target"
      bad=$((bad + 1))
    fi
  done < <(awk '
    /^[[:space:]]*(```|~~~)/ { fenced = !fenced; next }
    fenced { next }
    {
      text = $0
      gsub(/`[^`]*`/, "", text)
      if (match(text, /^[[:space:]]*\[[^]]+\]:[[:space:]]*[^[:space:]]+/)) {
        def = substr(text, RSTART, RLENGTH)
        sub(/^[[:space:]]*\[[^]]+\]:[[:space:]]*/, "", def)
        print NR "\t" def
        next
      }
      while (match(text, /\]\([^)]*\)/)) {
        target = substr(text, RSTART + 2, RLENGTH - 3)
        sub(/^[[:space:]]+/, "", target)
        sub(/[[:space:]].*$/, "", target)
        print NR "\t" target
        text = substr(text, RSTART + RLENGTH)
      }
    }' "$f")
done

if [ "$bad" -ne 0 ]; then
  echo "$bad broken links in ${#files[@]} documents"
  exit 1
fi
echo "all $links links in ${#files[@]} documents point to files that exist"
