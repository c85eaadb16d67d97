#!/usr/bin/env bash
# Whole-process benchmark of mirelo-cli against floors, every ratio in one run:
#   hear over a 10,000-message room vs the same-structure C floor (hear_same_floor.c; goal
#     <= 1.1), and vs the plain floor (hear_floor.c) for reference;
#   hear --after the newest id vs `ls -f` of the room (goal <= 1.3);
#   say vs the same-structure C floor (say_same_floor.c; goal <= 0.9) and vs sqlite3 inserting
#     one row (goal <= 0.8), and vs the plain floor (say_floor.c) for reference;
#   peak memory of hear on that room minus hear on an empty room, vs 3x the room's bytes;
#   the threads one hear starts, over several runs, vs the worker count plus one.
# Each group of commands is timed in several rounds, one after another, and each ratio is the
# median of its rounds' ratios: on a machine whose speed drifts, commands timed side by side
# compare better than commands timed minutes apart.
# Usage: bench/cli-bench.sh [say runs] [rounds]   (builds the release preset first;
# MIRELO_CLI=path benchmarks another binary instead, e.g. an older build)
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
runs="${1:-200}"
rounds="${2:-10}"
"$root/scripts/bootstrap"
cli="${MIRELO_CLI:-}"
if [ -z "$cli" ]; then
  {
    [ -f "$root/build/release/build.ninja" ] || cmake --preset release -S "$root"
    cmake --build "$root/build/release" --target mirelo-cli
  } >&2
  cli="$root/build/release/bin/mirelo-cli"
fi
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
for floor in say_floor hear_floor say_same_floor hear_same_floor; do
  cc -O2 -o "$work/$floor" "$root/bench/$floor.c"
done
workers=$(nproc)

body="the quick brown fox jumps over the lazy dog"
sqlite3 "$work/say.db" "CREATE TABLE messages (id TEXT PRIMARY KEY, speaker TEXT, created_at TEXT, body TEXT);"
insert="INSERT INTO messages VALUES (lower(hex(randomblob(16))), 'alice', strftime('%Y-%m-%dT%H:%M:%fZ','now'), '$body');"

echo "== say (${runs} runs each, in ${rounds} rounds)"
for round in $(seq "$rounds"); do
  hyperfine -N --warmup 10 --runs $(( (runs + rounds - 1) / rounds )) --export-json "$work/say-$round.json" \
    -n mirelo-cli "$cli say $work/say-room --as alice $body" \
    -n same-floor "$work/say_same_floor $work/same-room alice '$body'" \
    -n plain-floor "$work/say_floor $work/floor-room alice '$body'" \
    -n sqlite3 "sqlite3 $work/say.db \"$insert\"" >&2
done

echo "== building a 10,000-message room"
mkdir -p "$work/room"
seq 1 10000 | xargs -P "$workers" -I{} "$cli" say "$work/room" --as "speaker{}" "$body number {}" >/dev/null
room_bytes=$(cat "$work/room"/*.json | wc -c)
newest=$(ls "$work/room" | sort | tail -n 1 | cut -c1-36)
mkdir -p "$work/empty"

echo "== hear over 10,000 messages, and hear --after the newest (30 runs each, in ${rounds} rounds)"
for round in $(seq "$rounds"); do
  hyperfine -N --warmup 3 --runs $(( (30 + rounds - 1) / rounds )) --export-json "$work/hear-$round.json" \
    -n mirelo-cli "$cli hear $work/room --as listener" \
    -n same-floor "$work/hear_same_floor $work/room" \
    -n plain-floor "$work/hear_floor $work/room" \
    -n after "$cli hear $work/room --as listener --after $newest" \
    -n ls-f "ls -f $work/room" >&2
done

peak_kib() { /usr/bin/time -v "$@" 2>&1 >/dev/null | awk -F': ' '/Maximum resident set size/ {print $2}'; }
full_kib=$(peak_kib "$cli" hear "$work/room" --as listener)
empty_kib=$(peak_kib "$cli" hear "$work/empty" --as listener)

# Threads started by one hear (clone calls, each traced once), over 20 runs.
thread_counts=""
for _ in $(seq 20); do
  strace -f -qq -e trace=clone,clone3 -o "$work/clones" "$cli" hear "$work/room" --as listener >/dev/null
  thread_counts="$thread_counts $(grep -c -E 'clone3?\(' "$work/clones")"
done

python3 - "$work" "$rounds" "$full_kib" "$empty_kib" "$room_bytes" "$workers" $thread_counts <<'PY'
import json, statistics, sys
work, rounds = sys.argv[1], int(sys.argv[2])
def load(group):
    return [{r["command"]: r["mean"] * 1000 for r in json.load(open(f"{work}/{group}-{k}.json"))["results"]}
            for k in range(1, rounds + 1)]
say, hear = load("say"), load("hear")
full_kib, empty_kib, room_bytes, workers = (int(a) for a in sys.argv[3:7])
threads = [int(a) for a in sys.argv[7:]]
def row(name, group, a, b, goal=None):
    ratio = statistics.median(r[a] / r[b] for r in group)
    mean = lambda c: statistics.mean(r[c] for r in group)
    verdict = f"goal <={goal}  {'met' if ratio <= goal else 'MISSED'}" if goal else "(reference)"
    print(f"{name:40s} {mean(a):8.2f} ms vs {mean(b):8.2f} ms  ratio {ratio:5.2f}  {verdict}")
print()
row("hear 10k: mirelo-cli / same-structure", hear, "mirelo-cli", "same-floor", 1.1)
row("hear 10k: mirelo-cli / plain floor", hear, "mirelo-cli", "plain-floor")
row("hear --after newest: mirelo-cli / ls -f", hear, "after", "ls-f", 1.3)
row("say: mirelo-cli / same-structure", say, "mirelo-cli", "same-floor", 0.9)
row("say: mirelo-cli / sqlite3", say, "mirelo-cli", "sqlite3", 0.8)
row("say: mirelo-cli / plain floor", say, "mirelo-cli", "plain-floor")
extra = (full_kib - empty_kib) * 1024
print(f"{'hear peak memory over empty room':40s} {extra/1048576:8.2f} MiB vs 3 x room {3*room_bytes/1048576:.2f} MiB "
      f"(room {room_bytes/1048576:.2f} MiB)  ratio {extra/(3*room_bytes):5.2f}  goal <=1  "
      f"{'met' if extra <= 3*room_bytes else 'MISSED'}")
print(f"{'threads started by one hear':40s} {min(threads)}..{max(threads)} over {len(threads)} runs vs "
      f"{workers} workers + 1  {'met' if set(threads) == {workers + 1} else 'MISSED'}")
PY
