#!/usr/bin/env bash
# Installs what only the benchmarks need: OpenCV, the anchor of
# bench/bench_opencv_anchors.cpp and a peer of bench_peer_pipeline, libvips,
# its other peer, and XTest's headers, with which bench_screen_waits presses
# keys. The toolkit, the application and the tests never use them.
# Idempotent.
set -euo pipefail

packages=(libopencv-dev libvips-dev libxtst-dev)

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
    missing+=("$p")
  fi
done

if [ ${#missing[@]} -eq 0 ]; then
  exit 0
fi

echo "Installing: ${missing[*]}"
sudo_cmd=()
if [ "$(id -u)" -ne 0 ]; then sudo_cmd=(sudo); fi
export DEBIAN_FRONTEND=noninteractive
"${sudo_cmd[@]}" apt-get update -q
"${sudo_cmd[@]}" apt-get install -y -q --no-install-recommends "${missing[@]}"
