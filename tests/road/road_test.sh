#!/usr/bin/env bash
# The road of one try-on movie as one test: scripts/road on the built programs in a fresh folder
# must end well, print the garments worn at the booth and on the phone (different ones), and
# leave both apps' screenshots (decodable pictures) and the downloaded movie.
set -euo pipefail
root=$1
bin=$2
folder=$(mktemp -d "${TMPDIR:-/tmp}/orvane-road-test.XXXXXX")
trap 'rm -rf "$folder"' EXIT
fail() { echo "road test: $*" >&2; echo "--- output:" >&2; cat "$folder/out" >&2; exit 1; }
# The GL driver keeps a few bytes at exit that a leak checker would report in the apps.
export ASAN_OPTIONS="${ASAN_OPTIONS:+$ASAN_OPTIONS:}detect_leaks=0"
"$root/scripts/road" --bin "$bin" --folder "$folder/road" >"$folder/out" 2>&1 || fail "scripts/road failed"
done_line=$(grep '^==> Done: recorded at the booth wearing' "$folder/out") || fail "no final line"
booth=$(sed -E 's/.*booth wearing "([^"]*)".*/\1/' <<<"$done_line")
phone=$(sed -E 's/.*phone wearing "([^"]*)".*/\1/' <<<"$done_line")
[[ -n "$booth" && -n "$phone" ]] || fail "no garment names in: $done_line"
[[ "$booth" != "$phone" ]] || fail "the phone wears the booth's garment ($booth)"
# PNG or JPEG by their first bytes, and more than a header.
picture() {
  [[ -s "$1" && $(stat -c %s "$1") -gt 1000 ]] || return 1
  local magic
  magic=$(od -An -N4 -tx1 "$1" | tr -d ' \n')
  [[ $magic == 89504e47 || $magic == ffd8ff* ]]
}
for f in booth/booth-recorder.png phone/phone-library.png phone/phone-player.png phone/phone-comparison.png; do
  picture "$folder/road/screenshots/$f" || fail "screenshot $f is missing or not a picture"
done
buttons=("$folder"/road/screenshots/phone/Screenshot*.jpg)
[[ ${#buttons[@]} -eq 2 ]] || fail "expected the screenshot button's two pictures, found ${#buttons[@]}"
for f in "${buttons[@]}"; do picture "$f" || fail "$f is not a picture"; done
movie=$(sed -n -E 's/^ *the movie: *(.*)$/\1/p' "$folder/out")
[[ -s "$movie" ]] || fail "the downloaded movie $movie is missing"
echo "road test: booth wore $booth, phone wore $phone; screenshots and movie in place"
