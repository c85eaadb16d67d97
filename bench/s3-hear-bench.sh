#!/usr/bin/env bash
# Benchmark: hear over 1,000 messages in one S3 room against Debian's `aws s3 sync` of the same
# prefix, in one run on the loopback Ceph gateway. Reports wall time (hyperfine) and the number
# of TCP connections each opens to the gateway (goal for hear: one).
#
#   bench/s3-hear-bench.sh [path/to/mirelo-cli]     (default: the release build, built if stale)
#
# Starts its own server in $MIRELO_S3_DIR (default build/s3-bench) and stops it at the end.
set -euo pipefail

root="$(cd "$(dirname "$0")/.." && pwd)"
count=${MIRELO_BENCH_MESSAGES:-1000}
runs=${MIRELO_BENCH_RUNS:-10}
export MIRELO_S3_DIR="${MIRELO_S3_DIR:-$root/build/s3-bench}"

bin=${1:-}
if [ -z "$bin" ]; then
  [ -f "$root/build/release/build.ninja" ] || cmake -S "$root" --preset release >/dev/null
  cmake --build "$root/build/release" --target mirelo-cli >&2
  bin="$root/build/release/bin/mirelo-cli"
fi

work=$(mktemp -d)
cleanup() {
  "$root/scripts/s3-server" stop || true
  rm -rf "$work"
}
trap cleanup EXIT
"$root/scripts/s3-server" start
eval "$("$root/scripts/s3-server" env)"
source "$root/tests/s3/messages.sh"
aws=(/usr/bin/aws --endpoint-url "$MIRELO_S3_ENDPOINT")

prefix=bench
make_messages "$work/msgs" "$count" $(($(date +%s%3N) - 3600000)) 10
"${aws[@]}" s3 cp --recursive --quiet "$work/msgs" "s3://$MIRELO_S3_BUCKET/$prefix/"
room="s3://$MIRELO_S3_BUCKET/$prefix?region=$AWS_REGION&endpoint=$MIRELO_S3_ENDPOINT"
hear=("$bin" hear "$room" --as listener)
sync=("${aws[@]}" s3 sync --quiet "s3://$MIRELO_S3_BUCKET/$prefix/" "$work/sync")

# Both must read everything before their times mean anything.
"${hear[@]}" >"$work/heard"
cmp -s "$work/msgs.jsonl" "$work/heard" || { echo "hear did not return the $count messages" >&2; exit 1; }
"${sync[@]}"
[ "$(find "$work/sync" -type f | wc -l)" -eq "$count" ] || { echo "sync did not copy $count files" >&2; exit 1; }

# Connections to the gateway: connect() calls to its port, in every thread and child.
port=${MIRELO_S3_ENDPOINT##*:}
connections() {
  strace -f -qq -e trace=connect -o "$work/strace" "$@" >/dev/null
  grep -c "sin_port=htons($port)" "$work/strace" || true
}
hear_connections=$(connections "${hear[@]}")
rm -rf "$work/sync"
sync_connections=$(connections "${sync[@]}")

quote() { printf '%q ' "$@"; }
hyperfine --warmup 2 --runs "$runs" --export-json "$work/times.json" \
  --command-name "mirelo-cli hear ($count messages)" "$(quote "${hear[@]}")" \
  --command-name "aws s3 sync ($count objects)" --prepare "rm -rf $(quote "$work/sync")" "$(quote "${sync[@]}")"

/usr/bin/python3 - "$work/times.json" "$hear_connections" "$sync_connections" <<'EOF'
import json, sys
results = json.load(open(sys.argv[1]))["results"]
connections = sys.argv[2:]
print()
print(f"{'command':40} {'mean wall':>12} {'connections':>12}")
for result, opened in zip(results, connections):
    print(f"{result['command']:40} {result['mean'] * 1000:9.1f} ms {opened:>12}")
print(f"hear takes {results[0]['mean'] / results[1]['mean']:.2f} of the time of aws s3 sync")
EOF
