#!/usr/bin/env bash
# A short fuzz run from the seed corpus: smoke.sh FUZZER SECONDS
# Exits non-zero when the fuzzer finds a crash, a hang, a leak or a sanitizer report.
set -euo pipefail
fuzzer=$(realpath "$1")
seconds=${2:-30}
here=$(cd "$(dirname "$0")" && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/corpus"
cp "$here"/seeds/* "$here"/../examples/*.src "$work/corpus/"
cd "$work"
"$fuzzer" -max_total_time="$seconds" -max_len=8192 -timeout=10 -rss_limit_mb=2048 \
  -dict="$here/compiler.dict" -print_final_stats=1 "$work/corpus" 2>&1 | tail -n 20
