#!/usr/bin/env bash
# scripts/check-links.sh on a fixture tree (tests/docs/fixture) holding good
# links of every kind it accepts, links it must leave alone (a scheme, an
# anchor, code) and four broken ones: it must fail and name exactly those.
set -uo pipefail
cd "$(dirname "$0")/../.."
out=$(scripts/check-links.sh tests/docs/fixture)
rc=$?
expected='README.md:7: broken link: docs/gone.md
README.md:7: broken link: docs/ja/none.png
README.md:15: broken link: docs/ja/missing-ref.md
docs/ja/guide.md:3: broken link: ../absent.md#x
4 broken links in 3 documents'
if [ "$rc" -eq 0 ] || [ "$out" != "$expected" ]; then
  echo "check-links.sh exited $rc and said:"
  echo "$out"
  echo "expected a failure saying:"
  echo "$expected"
  exit 1
fi
echo "check-links.sh names the four broken links of the fixture and fails"
