#!/usr/bin/env bash
# Installs the Debian packages listed in deps/debian-packages.txt that are not installed yet, and makes
# the C library's locales that the tests run in (the users' ru_RU.UTF-8, and en_US.UTF-8) available.
# Nothing happens when all of them are there, so a second run is quick.
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
mapfile -t wanted < <(grep -v -E '^\s*(#|$)' "$here/deps/debian-packages.txt")
missing=()
for pkg in "${wanted[@]}"; do
  dpkg-query -W -f='${Status}' "$pkg" 2>/dev/null | grep -q 'install ok installed' || missing+=("$pkg")
done
sudo=""
[ "$(id -u)" -ne 0 ] && sudo="sudo"
if [ ${#missing[@]} -gt 0 ]; then
  echo "Installing: ${missing[*]}"
  $sudo apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi

# Locales through Debian's list (/etc/locale.gen), so that a later locale-gen keeps them.
locales=(ru_RU.UTF-8 en_US.UTF-8)
available=$(locale -a 2>/dev/null | tr 'A-Z' 'a-z' | sed 's/utf-8/utf8/')
absent=()
for name in "${locales[@]}"; do
  short=$(echo "$name" | tr 'A-Z' 'a-z' | sed 's/utf-8/utf8/')
  grep -qx "$short" <<<"$available" || absent+=("$name")
done
if [ ${#absent[@]} -gt 0 ]; then
  echo "Making locales: ${absent[*]}"
  for name in "${absent[@]}"; do
    if grep -qE "^#? *$name UTF-8" /etc/locale.gen 2>/dev/null; then
      $sudo sed -i -E "s/^# *($name UTF-8)/\1/" /etc/locale.gen
    else
      echo "$name UTF-8" | $sudo tee -a /etc/locale.gen >/dev/null
    fi
  done
  $sudo locale-gen
fi
