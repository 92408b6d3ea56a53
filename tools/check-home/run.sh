#!/bin/sh
# Runs R CMD check (the arguments) with HOME pointed at a fresh empty
# folder, and fails when anything is left in it: checking the package must
# leave the user's own files, the diagnostic log's folder among them, alone.
set -u
home=$(mktemp -d)
HOME="$home" "$@"
status=$?
left=$(cd "$home" && find . -mindepth 1 | sort)
rm -rf "$home"
if [ -n "$left" ]; then
  echo "R CMD check left files in the home folder:" >&2
  echo "$left" >&2
  exit 1
fi
exit $status
