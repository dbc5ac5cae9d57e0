#!/usr/bin/env bash
# A short fuzz run from the seed corpus: smoke.sh FUZZER SECONDS
# Exits non-zero when the fuzzer finds a crash, a hang, a leak or a sanitizer report. What it
# finds is kept in $FUZZ_FINDINGS (default: fuzz-findings/FUZZER in the current folder), and
# the path is printed; the folder is removed again when it is empty. Only what this run finds
# fails it.
# A fuzzer NAME takes its seeds from fuzz/seeds-NAME when that folder exists (NAME without
# "_fuzzer"), else from fuzz/seeds and the examples with the compiler's dictionary;
# fuzz/NAME.options may hold more flags.
set -euo pipefail
fuzzer=$(realpath "$1")
seconds=${2:-30}
here=$(cd "$(dirname "$0")" && pwd)
name=$(basename "$fuzzer")
findings=$(realpath -m "${FUZZ_FINDINGS:-fuzz-findings/$name}")
work=$(mktemp -d)
trap 'rm -rf "$work"; rmdir "$findings" "$(dirname "$findings")" 2>/dev/null || true' EXIT
mkdir -p "$work/corpus" "$findings"
touch "$work/started"
seeds="$here/seeds-${name%_fuzzer}"
options=()
if [ -d "$seeds" ]; then
  cp "$seeds"/* "$work/corpus/"
else
  cp "$here"/seeds/* "$here"/../examples/*.src "$work/corpus/"
  options+=(-dict="$here/compiler.dict")
fi
if [ -f "$here/$name.options" ]; then options+=($(grep -v '^#' "$here/$name.options")); fi
cd "$work"
status=0
"$fuzzer" -max_total_time="$seconds" -max_len=8192 -timeout=25 -rss_limit_mb=2048 \
  -artifact_prefix="$findings/" -print_final_stats=1 \
  "${options[@]}" "$work/corpus" >"$work/log" 2>&1 || status=$?
tail -n 20 "$work/log"
# Only what this run found fails it; findings of earlier runs stay beside them until removed.
if [ -n "$(find "$findings" -type f -newer "$work/started")" ]; then
  echo "smoke.sh: findings kept in $findings:"
  ls -lt "$findings"
  [ "$status" -ne 0 ] || status=1
fi
exit "$status"
