#!/usr/bin/env bash
# Runs the request fuzzer briefly from the seed requests, in a throw-away folder.
#   run-fuzz.sh FUZZER SEEDS [SECONDS]
set -euo pipefail
fuzzer=$(realpath "$1") seeds=$(realpath "$2") seconds=${3:-10}
work=$(mktemp -d /tmp/mireva-fuzz.XXXXXX)
trap 'rm -rf "$work"' EXIT
mkdir "$work/corpus"
cd "$work"
"$fuzzer" -max_total_time="$seconds" -rss_limit_mb=2048 -artifact_prefix="$work/" -print_final_stats=1 \
  corpus "$seeds" || { status=$?; for f in "$work"/crash-* "$work"/leak-* "$work"/timeout-*; do
    [[ -e $f ]] && { echo "artifact $f:"; od -c "$f" | head -40; }; done; exit $status; }
