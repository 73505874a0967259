#!/usr/bin/env bash
# The installed game: `cmake --install` into a fresh prefix, then the game and the server
# started from there with the source tree out of reach (no DUEL_RES_DIR): the game draws its
# title from the prefix's resources, the server loads its rule set from there, and the desktop
# entry and its icon are where desktops look. Usage: install_test.sh BUILD_DIR
set -euo pipefail
build=$1
prefix=$(mktemp -d)
trap 'rm -rf "$prefix"' EXIT
cmake --install "$build" --prefix "$prefix" >/dev/null
fail() { echo "install_test: $*" >&2; exit 1; }
for f in bin/duel bin/duel_server share/duel/scenes/title.json share/duel/data/rules.json \
         share/applications/duel.desktop share/icons/hicolor/256x256/apps/duel.png; do
  [ -e "$prefix/$f" ] || fail "missing $f"
done
grep -q '^Exec=duel$' "$prefix/share/applications/duel.desktop" || fail "the entry does not start duel"
grep -q '^Icon=duel$' "$prefix/share/applications/duel.desktop" || fail "the entry has no icon"
if command -v desktop-file-validate >/dev/null; then
  desktop-file-validate "$prefix/share/applications/duel.desktop" || fail "the desktop entry is not valid"
fi
cd "$prefix"
env -u DUEL_RES_DIR SDL_VIDEODRIVER=dummy SDL_AUDIODRIVER=dummy "$prefix/bin/duel" \
  --screenshot "$prefix/title.png" --frames 5 --data-dir "$prefix/data" --server 127.0.0.1:1 \
  >"$prefix/duel.log" 2>&1 || { cat "$prefix/duel.log"; fail "the installed game failed"; }
[ -s "$prefix/title.png" ] || fail "no picture of the title"
if command -v strace >/dev/null; then
  # Every layout and picture comes from the prefix, none from the source tree.
  env -u DUEL_RES_DIR SDL_VIDEODRIVER=dummy SDL_AUDIODRIVER=dummy strace -f -e trace=openat \
    -o "$prefix/trace" "$prefix/bin/duel" --screenshot "$prefix/title2.png" --frames 2 \
    --data-dir "$prefix/data" --server 127.0.0.1:1 >/dev/null 2>&1
  grep -q "$prefix/bin/../share/duel/scenes/title.json\|$prefix/share/duel/scenes/title.json" "$prefix/trace" \
    || fail "the title layout was not read from the prefix"
  if grep -q '/res/scenes/' "$prefix/trace"; then fail "a layout was read from a source tree"; fi
fi
timeout 10 "$prefix/bin/duel_server" --port 0 --db :memory: >"$prefix/server.log" 2>&1 &
server=$!
for _ in $(seq 100); do grep -q "Listening on" "$prefix/server.log" && break; sleep 0.1; done
kill "$server" 2>/dev/null || true
wait "$server" 2>/dev/null || true
grep -q "Rule set .* loaded" "$prefix/server.log" || { cat "$prefix/server.log"; fail "the server has no rule set"; }
echo "install_test: the installed game and server run from $prefix"
