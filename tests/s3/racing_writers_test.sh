#!/usr/bin/env bash
# Sixteen runs of say write one name at the same time: exactly one wins, the fifteen others
# fail with ConditionNotMatch, and the object holds the winner's record. The runs are made to
# pick one name by pinning the clock and the random source (pinned_id.cpp).
source "$(dirname "$0")/lib.sh" "$@"

writers=16
export MIRELO_PINNED_REALTIME="$(date +%s) 456000000"
export LD_PRELOAD="$pinned_id" ASAN_OPTIONS="${ASAN_OPTIONS:-}:verify_asan_link_order=0"
pids=()
for ((i = 0; i < writers; i++)); do
  timeout 60 "$bin" say "$(room "$prefix")" --as racer "writer $i" >"$work/out.$i" 2>"$work/err.$i" &
  pids+=($!)
done
winners=()
for ((i = 0; i < writers; i++)); do
  set +e
  wait "${pids[$i]}"
  code=$?
  set -e
  case $code in
    0) winners+=("$i") ;;
    1) grep -q '^    ConditionNotMatch (permanent) at write, context: { service: s3, path: .*\.racer\.json } => ' \
         "$work/err.$i" || fail "writer $i failed otherwise: $(cat "$work/err.$i")" ;;
    *) fail "writer $i ended with status $code: $(cat "$work/err.$i")" ;;
  esac
done
unset LD_PRELOAD
[ "${#winners[@]}" -eq 1 ] || fail "${#winners[@]} writers won: ${winners[*]}"
winner=${winners[0]}

cp "$work/out.$winner" "$work/out"
id=$(printed_id)
s3cli s3api list-objects-v2 --bucket "$MIRELO_S3_BUCKET" --prefix "$prefix/" \
  --query 'Contents[].Key' --output text >"$work/keys"
[ "$(cat "$work/keys")" = "$prefix/$id.racer.json" ] || fail "stored keys: $(cat "$work/keys")"
s3cli s3api get-object --bucket "$MIRELO_S3_BUCKET" --key "$prefix/$id.racer.json" "$work/got" >/dev/null
head -c -1 "$work/out.$winner" >"$work/want"
cmp -s "$work/want" "$work/got" || fail "the object is not the winner's record"

run hear "$(room "$prefix")" --as listener
expect_status 0
expect_stdout_file "$work/out.$winner"
