#!/usr/bin/env bash
# Say into a name that is already taken: the store refuses the write (If-None-Match: *), the
# program fails with ConditionNotMatch and the object keeps its content. The runs are made to
# pick one name by pinning the clock and the random source (pinned_id.cpp).
source "$(dirname "$0")/lib.sh" "$@"

export MIRELO_PINNED_REALTIME="$(date +%s) 123000000"
pinned_run() { LD_PRELOAD="$pinned_id" ASAN_OPTIONS="${ASAN_OPTIONS:-}:verify_asan_link_order=0" run "$@"; }

# Learn the name a pinned say picks, in a room that keeps nothing.
pinned_run say memory://probe --as alice probe
expect_status 0
id=$(printed_id)
key="$prefix/$id.alice.json"

# Taken by another writer first.
printf 'not a message' >"$work/other"
s3cli s3api put-object --bucket "$MIRELO_S3_BUCKET" --key "$key" --body "$work/other" >/dev/null
pinned_run say "$(room "$prefix")" --as alice "first try"
expect_storage_error "ConditionNotMatch (permanent) at write, context: { service: s3, path: $id.alice.json }" \
  PreconditionFailed
s3cli s3api get-object --bucket "$MIRELO_S3_BUCKET" --key "$key" "$work/got" >/dev/null
cmp -s "$work/other" "$work/got" || fail "the existing object was changed"

# Taken by the program itself: the first say wins, the second one is refused.
pinned_run say "$(room "$prefix-2")" --as alice "the original"
expect_status 0
[ "$(printed_id)" = "$id" ] || fail "the pinned runs made different ids: $id, $(printed_id)"
head -c -1 "$work/out" >"$work/original"
pinned_run say "$(room "$prefix-2")" --as alice "the impostor"
expect_storage_error "ConditionNotMatch (permanent) at write, context: { service: s3, path: $id.alice.json }" \
  PreconditionFailed
s3cli s3api get-object --bucket "$MIRELO_S3_BUCKET" --key "$prefix-2/$id.alice.json" "$work/got" >/dev/null
cmp -s "$work/original" "$work/got" || fail "the first message was overwritten"
