#!/usr/bin/env bash
# Runs the filter on an image file through our host, as an editor plays back a
# recorded filter step. With no image, runs on the built-in sample chart.
# Builds the project on first use (installing what a fresh machine lacks).
# Usage: scripts/run.sh [image.png|image.pfm] [options]   (--help lists the options)
set -euo pipefail
here="$(cd "$(dirname "$0")/.." && pwd)"
build="${PEL_BUILD_DIR:-$here/build}"
exe="$build/host/orvanebw"
if [ ! -x "$exe" ] || [ ! -f "$build/host/OrvaneBW.so" ]; then
  echo "Building the filter (first use)..." >&2
  "$here/scripts/deps.sh" >&2
  cmake -S "$here" -B "$build" -DCMAKE_BUILD_TYPE=Release >/dev/null
  cmake --build "$build" -j"$(nproc)" --target orvanebw OrvaneBW >&2
fi
exec "$exe" "$@"
