#!/usr/bin/env bash
# Saves pictures of Brellum's main window (each tab) and of the Options dialog
# into docs/, taken under Xvfb with an empty data folder of its own.
# Usage: scripts/screenshots.sh [output-folder]   (BUILD_DIR picks the build folder)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
out=$(realpath -m "${1:-$root/docs}")
build=${BUILD_DIR:-$root/build}

bash "$root/scripts/setup.sh"
if [ ! -f "$build/CMakeCache.txt" ]; then
  generator=()
  command -v ninja >/dev/null && generator=(-G Ninja)
  cmake -S "$root" -B "$build" "${generator[@]}" -DCMAKE_BUILD_TYPE=Release
fi
cmake --build "$build" --target brellum --parallel "$(nproc)"

data=$(mktemp -d)
trap 'rm -rf "$data"' EXIT
mkdir -p "$out"
xvfb-run -a -s "-screen 0 1280x1024x24" \
  "$build/app/brellum" --data-dir "$data" --screenshot "$out"
ls "$out"/*.png
