#!/usr/bin/env bash
# Runs the shell's in-page checks twice with the same folders: the second run must find what the
# first kept in local storage.
#   shell_checks_test.sh VARDELLO-SHELLTEST   (on a display: see with_display.sh)
set -euo pipefail
exe=$1
here=$(cd "$(dirname "$0")" && pwd)
source "$here/fresh_home.sh"
trap 'rm -rf "$fresh_home"' EXIT
"$exe" --expect-stored-runs none
"$exe" --expect-stored-runs 1
