#!/usr/bin/env bash
# `cmake --install` puts the program and its S3 module, and nothing else, under a prefix, and
# the installed program runs from there: it keeps local and memory rooms, and opens S3 rooms
# through the module installed with it. The build tree's program is held to the same.
# Usage: install_test.sh CMAKE BUILD_DIR BUILT_PROGRAM PROGRAM_IN_PREFIX MODULE_IN_PREFIX
set -euo pipefail

cmake=$1 build=$2 built=$3 program=$4 module=$5
# shellcheck source=tests/lib.sh
source "$(dirname "$0")/../lib.sh"

prefix="$work/prefix"
env -u DESTDIR "$cmake" --install "$build" --prefix "$prefix" >"$work/out" 2>"$work/err" ||
  fail "cmake --install failed"
installed=$(cd "$prefix" && find . -type f -o -type l | sed 's|^\./||' | LC_ALL=C sort)
expected=$(printf '%s\n' "$program" "$module" | LC_ALL=C sort)
[ "$installed" = "$expected" ] || fail "installed files: ${installed//$'\n'/ }; expected: ${expected//$'\n'/ }"

# An S3 endpoint on a loopback port that nothing listens on: the module loads, and the run
# fails on the connection.
port=
for _ in 1 2 3 4 5 6 7 8; do
  candidate=$((49152 + RANDOM % 16384))
  if ! (exec 3<>"/dev/tcp/127.0.0.1/$candidate") 2>/dev/null; then
    port=$candidate
    break
  fi
done
[ -n "$port" ] || fail "no closed loopback port found"
s3_room="s3://bucket/room?region=us-east-1&endpoint=http://127.0.0.1:$port&access_key_id=k&secret_access_key=s"

for bin in "$prefix/$program" "$built"; do
  room="$work/room-$RANDOM"
  run say "$room" --as alice hello
  [ "$status" -eq 0 ] || fail "$bin: say to a local room, status $status"
  run hear "$room" --as bob
  [ "$status" -eq 0 ] && grep -q '"speaker":"alice",.*"body":"hello"}$' "$work/out" ||
    fail "$bin: hear does not give alice's message back"

  run say memory://room --as alice hello
  [ "$status" -eq 0 ] || fail "$bin: say to a memory room, status $status"

  run hear "$s3_room" --as bob
  [ "$status" -eq 1 ] || fail "$bin: hear on a closed S3 endpoint, status $status"
  ! grep -q "failed to load the S3 service" "$work/err" || fail "$bin: the S3 module did not load"
  grep -q "^    .*Couldn't connect to server" "$work/err" || fail "$bin: no connection error"
done
