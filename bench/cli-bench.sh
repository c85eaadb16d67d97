#!/usr/bin/env bash
# Whole-process benchmark of mirelo-cli against floors in one run:
#   say  vs a C program doing the same system calls, and vs sqlite3 inserting the same record;
#   hear over a 10,000-message room vs a C program that lists and reads every file;
#   peak memory of hear on that room minus hear on an empty room, vs 3x the room's bytes.
# Goals: say within 1.5x of its floor and faster than sqlite3; hear within 1.5x of its floor.
# Usage: bench/cli-bench.sh [hyperfine runs]   (builds an optimised binary in build/bench first;
# warnings are the test builds' concern, not the benchmark's)
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
runs="${1:-200}"
"$root/scripts/bootstrap"
{
  [ -f "$root/build/bench/build.ninja" ] ||
    cmake -S "$root" -B "$root/build/bench" -G Ninja -DCMAKE_BUILD_TYPE=Release -DMIRELO_WERROR=OFF -DBUILD_TESTING=OFF -DMIRELO_BENCH=OFF
  cmake --build "$root/build/bench" --target mirelo-cli
} >&2
cli="$root/build/bench/bin/mirelo-cli"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
cc -O2 -o "$work/say_floor" "$root/bench/say_floor.c"
cc -O2 -o "$work/hear_floor" "$root/bench/hear_floor.c"

body="the quick brown fox jumps over the lazy dog"
sqlite3 "$work/say.db" "CREATE TABLE messages (id TEXT PRIMARY KEY, speaker TEXT, created_at TEXT, body TEXT);"
insert="INSERT INTO messages VALUES (lower(hex(randomblob(16))), 'alice', strftime('%Y-%m-%dT%H:%M:%fZ','now'), '$body');"

echo "== say (${runs} runs each)"
hyperfine -N --warmup 10 --runs "$runs" --export-json "$work/say.json" \
  -n mirelo-cli "$cli say $work/say-room --as alice $body" \
  -n c-floor "$work/say_floor $work/floor-room alice '$body'" \
  -n sqlite3 "sqlite3 $work/say.db \"$insert\"" >&2

echo "== building a 10,000-message room"
mkdir -p "$work/room"
seq 1 10000 | xargs -P "$(nproc)" -I{} "$cli" say "$work/room" --as "speaker{}" "$body number {}" >/dev/null
room_bytes=$(cat "$work/room"/*.json | wc -c)
mkdir -p "$work/empty"

echo "== hear over 10,000 messages"
hyperfine -N --warmup 3 --runs 30 --export-json "$work/hear.json" \
  -n mirelo-cli "$cli hear $work/room --as listener" \
  -n c-floor "$work/hear_floor $work/room" >&2

peak_kib() { /usr/bin/time -v "$@" 2>&1 >/dev/null | awk -F': ' '/Maximum resident set size/ {print $2}'; }
full_kib=$(peak_kib "$cli" hear "$work/room" --as listener)
empty_kib=$(peak_kib "$cli" hear "$work/empty" --as listener)

python3 - "$work/say.json" "$work/hear.json" "$full_kib" "$empty_kib" "$room_bytes" <<'PY'
import json, sys
say = {r["command"]: r for r in json.load(open(sys.argv[1]))["results"]}
hear = {r["command"]: r for r in json.load(open(sys.argv[2]))["results"]}
full_kib, empty_kib, room_bytes = int(sys.argv[3]), int(sys.argv[4]), int(sys.argv[5])
ms = lambda r: r["mean"] * 1000
def row(name, a, b, goal):
    ratio = ms(a) / ms(b)
    print(f"{name:34s} {ms(a):8.2f} ms vs {ms(b):8.2f} ms  ratio {ratio:5.2f}  goal {goal}  {'met' if eval(f'{ratio}{goal}') else 'MISSED'}")
print()
row("say: mirelo-cli / C floor", say["mirelo-cli"], say["c-floor"], "<=1.5")
row("say: mirelo-cli / sqlite3", say["mirelo-cli"], say["sqlite3"], "<1")
row("hear 10k: mirelo-cli / C floor", hear["mirelo-cli"], hear["c-floor"], "<=1.5")
extra = (full_kib - empty_kib) * 1024
print(f"{'hear peak memory over empty room':34s} {extra/1048576:8.2f} MiB vs 3 x room {3*room_bytes/1048576:.2f} MiB "
      f"(room {room_bytes/1048576:.2f} MiB)  ratio {extra/(3*room_bytes):5.2f}  goal <=1  "
      f"{'met' if extra <= 3*room_bytes else 'MISSED'}")
PY
