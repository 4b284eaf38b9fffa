#!/usr/bin/env bash
# Runs the container fuzzer for a while on seeds made by the frimtable tool.
# Usage: run_container_fuzz.sh BUILD_DIR SECONDS
set -euo pipefail
build=${1:-build-fuzz}
seconds=${2:-300}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
tool="$build/tools/frimtable"
mkdir -p "$work/seeds" "$work/corpus"
head -c 70000 /dev/urandom >"$work/big"
printf 'hello' >"$work/small"
for mode in compact normal; do
  box="$work/seeds/$mode.edb"
  "$tool" create "$box" --mode "$mode"
  "$tool" put "$box" "$work/big" a/big.dat
  "$tool" put "$box" "$work/small" small.dat
  "$tool" put "$box" "$work/small" gone.dat
  "$tool" rm "$box" gone.dat
done
printf 'fuzz\n' | "$tool" create "$work/seeds/locked.edb" --mode compact --password-stdin
printf 'fuzz\n' | "$tool" put "$work/seeds/locked.edb" "$work/big" big.dat --password-stdin
"$build/fuzz/container_fuzz" -max_total_time="$seconds" -max_len=200000 "$work/corpus" "$work/seeds"
