#!/bin/sh
# Installs the given Debian packages when any is missing, without the
# packages they merely recommend (several hundred for R's). As root it runs
# apt-get; otherwise it prints the command to run and stops.
missing=""
for pkg in "$@"; do
  dpkg-query -W -f='${Status}' "$pkg" 2>/dev/null | grep -q "install ok installed" || missing="$missing $pkg"
done
[ -z "$missing" ] && exit 0
if [ "$(id -u)" -eq 0 ]; then
  echo "Installing:$missing"
  export DEBIAN_FRONTEND=noninteractive
  apt-get update -q && apt-get install -y -q --no-install-recommends $missing
else
  echo "QuillServer needs these Debian packages:$missing" >&2
  echo "Run as root:  apt-get update && apt-get install -y --no-install-recommends$missing" >&2
  exit 1
fi
