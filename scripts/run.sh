#!/usr/bin/env bash
# Runs the filter on an image file through our host, as an editor plays back a
# recorded filter step. With no image, runs on the built-in sample chart.
# Builds the project on first use (installing what a fresh machine lacks) and brings
# the build up to date on every run (quick when nothing changed), so that it never
# runs a stale program.
# Usage: scripts/run.sh [image.png|image.pfm] [options]   (--help lists the options)
set -euo pipefail
here="$(cd "$(dirname "$0")/.." && pwd)"
build="${PEL_BUILD_DIR:-$here/build}"
exe="$build/host/orvanebw"
"$here/scripts/deps.sh" >&2  # quick when nothing is missing
if [ ! -f "$build/CMakeCache.txt" ]; then
  echo "Building the filter (first use)..." >&2
  cmake -S "$here" -B "$build" -DCMAKE_BUILD_TYPE=Release >/dev/null
fi
log="$(mktemp)"
trap 'rm -f "$log"' EXIT
if ! cmake --build "$build" -j"$(nproc)" --target orvanebw OrvaneBW >"$log" 2>&1; then
  cat "$log" >&2
  echo "run.sh: the build failed" >&2
  exit 1
fi
rm -f "$log"
trap - EXIT
exec "$exe" "$@"
