#!/usr/bin/env bash
# Runs a Windows program that needs windows under Wine on a virtual display of its own. Wine's
# desktop process keeps the display it first started with, so these programs use a Wine prefix of
# their own whose server is ended afterwards, and never share the display-less prefix of the other
# Windows tests.
set -uo pipefail

script_dir=$(cd "$(dirname "$0")" && pwd)
export QM_WINEPREFIX="${QM_WINEPREFIX_DISPLAY:-$script_dir/../build/wineprefix-display}"
mkdir -p "$QM_WINEPREFIX"
exec 8>"$QM_WINEPREFIX.run.lock"
flock 8
xvfb-run -a "$script_dir/wine-run.sh" "$@"
code=$?
WINEPREFIX="$QM_WINEPREFIX" wineserver -k >/dev/null 2>&1 || true
exit $code
