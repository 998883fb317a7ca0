#!/usr/bin/env bash
# Installs what is needed, builds the client and opens its window. Without a display it runs on a
# virtual one (Xvfb).
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/install-deps.sh

cmake --preset release >/dev/null
cmake --build --preset release -j "$(nproc)" --target quillmere_vpn app

client=build/release/bin/quillmere_vpn
if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
  echo "No display found: running on a virtual display (Xvfb)."
  exec xvfb-run -a -s "-screen 0 1920x1080x24" "$client" "$@"
fi
exec "$client" "$@"
