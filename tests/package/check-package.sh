#!/usr/bin/env bash
# Builds the Debian package from a built tree into a temporary folder and checks
# it without installing it: its fields and dependencies, the files and where
# they lie, that the programs run, the launcher's folder, the menu entry and the
# AppStream description. Needs no root; touches nothing outside the temporary
# folder.
#   usage: check-package.sh BUILD_DIR [CPACK]
set -euo pipefail

build=${1:?usage: $0 BUILD_DIR [CPACK]}
cpack=${2:-cpack}
id=org.velmora.Velmora

failures=0
fail() {
  echo "FAIL: $*" >&2
  failures=$((failures + 1))
}

for tool in "$cpack" dpkg-deb dpkg-shlibdeps desktop-file-validate appstreamcli; do
  command -v "$tool" >/dev/null || {
    echo "check-package: $tool is missing (scripts/install-deps.sh installs it)" >&2
    exit 1
  }
done

tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT

if ! "$cpack" -G DEB --config "$build/CPackConfig.cmake" -B "$tmp/out" >"$tmp/cpack.log" 2>&1; then
  cat "$tmp/cpack.log" >&2
  echo "check-package: cpack failed" >&2
  exit 1
fi
debs=("$tmp"/out/*.deb)
if [ ${#debs[@]} -ne 1 ] || [ ! -f "${debs[0]}" ]; then
  echo "check-package: expected one .deb, found: ${debs[*]}" >&2
  exit 1
fi
deb=${debs[0]}
echo "package: $(basename "$deb"), $(stat -c %s "$deb") bytes"

# --- control fields
field() { dpkg-deb -f "$deb" "$1"; }
[ "$(field Package)" = velmora ] || fail "Package is '$(field Package)'"
[ "$(field Version)" = 0.90 ] || fail "Version is '$(field Version)'"
[ "$(field Section)" = net ] || fail "Section is '$(field Section)'"
[ "$(field Architecture)" = "$(dpkg --print-architecture)" ] || fail "Architecture is '$(field Architecture)'"
[[ "$(field Maintainer)" =~ ^[^\<]+\ \<[^\>]+@[^\>]+\>$ ]] || fail "Maintainer is '$(field Maintainer)'"
[ -n "$(field Description)" ] || fail "no Description"
depends=$(field Depends)
echo "Depends: $depends"
# The libraries the programs load, and the plugin that opens the windows.
for pkg in libqt6widgets6 libqt6gui6 libqt6core6 libcurl4 libsodium23 libsqlite3-0 libsecret-1-0 \
  qt6-qpa-plugins; do
  [[ ", $depends," =~ ,\ ${pkg}[\ ,] ]] || fail "Depends does not name $pkg"
done

# --- the files and where they lie (directories left out)
dpkg-deb -c "$deb" | awk '$1 !~ /^d/ {print $1, $6}' | sort -k2 >"$tmp/files"
cat >"$tmp/expected" <<LIST
-rwxr-xr-x ./usr/bin/velmora
-rwxr-xr-x ./usr/bin/velmora-service
-rwxr-xr-x ./usr/libexec/velmora/velmora
-rw-r--r-- ./usr/share/applications/$id.desktop
-rw-r--r-- ./usr/share/icons/hicolor/128x128/apps/$id.png
-rw-r--r-- ./usr/share/icons/hicolor/16x16/apps/$id.png
-rw-r--r-- ./usr/share/icons/hicolor/256x256/apps/$id.png
-rw-r--r-- ./usr/share/icons/hicolor/32x32/apps/$id.png
-rw-r--r-- ./usr/share/icons/hicolor/48x48/apps/$id.png
-rw-r--r-- ./usr/share/icons/hicolor/64x64/apps/$id.png
-rw-r--r-- ./usr/share/icons/hicolor/scalable/apps/$id.svg
-rw-r--r-- ./usr/share/metainfo/$id.metainfo.xml
LIST
diff -u "$tmp/expected" "$tmp/files" >&2 || fail "the package's files differ from the list above"
if dpkg-deb -c "$deb" | awk '{print $2}' | grep -v '^root/root$' >&2; then
  fail "files not owned by root"
fi

root=$tmp/root
dpkg-deb -x "$deb" "$root"

# Each PNG is as large as the folder it lies in says (width and height in IHDR).
for n in 16 32 48 64 128 256; do
  png=$root/usr/share/icons/hicolor/${n}x${n}/apps/$id.png
  [ -f "$png" ] || continue
  size=$(od -An -tu1 -j16 -N8 "$png" | awk '{print $3 * 256 + $4 "x" $7 * 256 + $8}')
  [ "$size" = "${n}x${n}" ] || fail "$id.png in ${n}x${n} is $size"
done

# --- the programs
out=$("$root/usr/bin/velmora-service" --help 2>&1) || fail "velmora-service --help failed: $out"
[[ "$out" == *serve* ]] || fail "velmora-service --help names no serve command: $out"
client=$root/usr/libexec/velmora/velmora
# The client has no command line; it must at least find every library it needs.
# ldd's list is read whole first: grep -q stops reading at its first match, and
# under pipefail the writer's broken pipe would fail the check at random.
libs=$(LC_ALL=C ldd "$client")
if grep 'not found' <<<"$libs" >&2; then fail "the client misses libraries"; fi
grep -q 'libQt6Widgets' <<<"$libs" || fail "the client does not load Qt Widgets"
if [ ! -x "$client" ] || [ "$(head -c 4 "$client" | tail -c 3)" != ELF ]; then
  fail "the client is no ELF program"
fi

# The launcher starts the client in the user's data folder, whatever folder it
# was started in and whichever name it was called by. A stand-in for the client
# tells where it was started and with what.
mv "$client" "$client.real"
# shellcheck disable=SC2016 # expanded by the stand-in, not here
printf '#!/bin/sh\necho "$PWD|$*"\n' >"$client"
chmod +x "$client"
ln -s "$root/usr/bin/velmora" "$tmp/velmora-link"
mkdir -p "$tmp/home" "$tmp/elsewhere"
launch() { (cd "$tmp/elsewhere" && env -i PATH=/usr/bin:/bin "$@" "$tmp/velmora-link" -x y); }
got=$(launch HOME="$tmp/home") || fail "the launcher failed without XDG_DATA_HOME"
[ "$got" = "$tmp/home/.local/share/Velmora|-x y" ] || fail "the launcher with HOME only ran: $got"
got=$(launch HOME="$tmp/home" XDG_DATA_HOME="$tmp/xdg") || fail "the launcher failed with XDG_DATA_HOME"
[ "$got" = "$tmp/xdg/Velmora|-x y" ] || fail "the launcher with XDG_DATA_HOME ran: $got"
if got=$(launch 2>&1); then fail "the launcher without HOME ran: $got"; fi
[ -z "$(ls -A "$tmp/elsewhere")" ] || fail "the launcher left files in the folder it was started in"
mv "$client.real" "$client"

# --- the menu entry and the AppStream description
desktop=$root/usr/share/applications/$id.desktop
if ! desktop-file-validate "$desktop" >&2; then fail "desktop-file-validate"; fi
entry() { sed -n "s/^$1=//p" "$desktop"; }
[ "$(entry Icon)" = "$id" ] || fail "Icon= is '$(entry Icon)'"
[ -x "$root/usr/bin/$(entry Exec | cut -d' ' -f1)" ] || fail "Exec= '$(entry Exec)' is no installed program"
[ -n "$(entry 'Name\[ja\]')" ] || fail "no Japanese name"
[ -n "$(entry 'Comment\[ja\]')" ] || fail "no Japanese comment"
[[ ";$(entry Categories)" == *";Network;"* ]] || fail "Categories= is '$(entry Categories)'"
metainfo=$root/usr/share/metainfo/$id.metainfo.xml
if ! appstreamcli validate --no-net "$metainfo" >&2; then fail "appstreamcli validate"; fi
grep -q "<id>$id</id>" "$metainfo" || fail "the metainfo's id is not $id"
grep -q "<launchable type=\"desktop-id\">$id.desktop</launchable>" "$metainfo" ||
  fail "the metainfo launches no $id.desktop"
grep -q "<release version=\"$(field Version)\"" "$metainfo" ||
  fail "the metainfo has no release $(field Version)"

if [ "$failures" -ne 0 ]; then
  echo "check-package: $failures check(s) failed" >&2
  exit 1
fi
echo "check-package: all checks passed"
