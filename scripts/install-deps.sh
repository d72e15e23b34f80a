#!/usr/bin/env bash
# Installs every Debian package Velmora needs to build, test and run.
# Idempotent: does nothing (and needs no network) when all are present.
set -euo pipefail

PACKAGES=(
  build-essential cmake ninja-build pkg-config clang-format
  clang libclang-rt-14-dev
  qt6-base-dev qt6-base-dev-tools libgl-dev
  libcurl4-openssl-dev
  libsodium-dev
  libsecret-1-dev gnome-keyring dbus dbus-daemon dbus-user-session
  libsqlite3-dev sqlite3
  # libssl-dev: the service's TLS (serve --tls-cert, make-cert) and cpp-httplib's.
  libcpp-httplib-dev libssl-dev zlib1g-dev libbrotli-dev
  libbenchmark-dev
  fonts-noto-cjk qt6-translations-l10n
  locales
  xvfb xauth imagemagick
  dpkg-dev desktop-file-utils appstream librsvg2-bin
  ca-certificates
  poppler-utils
  python3
)

missing=()
for p in "${PACKAGES[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
    missing+=("$p")
  fi
done

SUDO=""
if [ "$(id -u)" -ne 0 ]; then SUDO="sudo"; fi

if [ ${#missing[@]} -ne 0 ]; then
  echo "install-deps: installing ${missing[*]}"
  export DEBIAN_FRONTEND=noninteractive
  $SUDO apt-get update -qq
  $SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
fi

# The tests compare and sort text under a Japanese locale as well as C.
if ! locale -a 2>/dev/null | grep -qix 'ja_JP\.utf-\?8'; then
  echo "install-deps: generating the ja_JP.UTF-8 locale"
  $SUDO localedef -i ja_JP -c -f UTF-8 ja_JP.UTF-8
fi
