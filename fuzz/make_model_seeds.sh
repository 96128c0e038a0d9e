#!/usr/bin/env bash
# Seeds for the model importer fuzzer: the built-in garments and the test fixtures.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
out=$1
mkdir -p "$out"
for f in "$root"/resources/Clothing/*/model.fbx; do cp "$f" "$out/$(basename "$(dirname "$f")").fbx"; done
cp "$root"/tests/platform/fixtures/*.fbx "$out/"
