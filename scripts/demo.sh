#!/usr/bin/env bash
# Installs what is needed, builds the client and shows it at work against the service and API
# simulators (tools/demo/run_demo.sh tells how).
set -euo pipefail
cd "$(dirname "$0")/.."

preset=${QM_DEMO_PRESET:-release}

bash scripts/install-deps.sh

cmake --preset "$preset" >/dev/null
cmake --build --preset "$preset" -j "$(nproc)" --target quillmere_vpn_demo quillmere_vpn_demo_cli \
  service_simulator quillmere_api_simulator

exec bash tools/demo/run_demo.sh "build/$preset/bin" "$@"
