#!/usr/bin/env bash
# Say then hear through an S3 room, hear with a bound, and the room read and written by Debian's
# aws: records the program stores come back byte for byte, and messages the client uploads
# are heard, in id order, next to the program's own.
source "$(dirname "$0")/lib.sh" "$@"

# Records as the program printed them, and as each listener should hear them.
run say "$(room "$prefix")" --as alice hello
expect_status 0
alice_id=$(printed_id)
[ -n "$alice_id" ] || fail "say printed no record"
cp "$work/out" "$work/alice.jsonl"

body='two "quoted" lines\and ünïcödé'
run say "$(room "$prefix")" --as "bob smith" --body "$body" --body "second"
expect_status 0
bob_id=$(printed_id)
cp "$work/out" "$work/bob.jsonl"
printf '{"version":1,"id":"%s","speaker":"bob smith","created_at":"%s","body":"two \\"quoted\\" lines\\\\and ünïcödé\\nsecond"}\n' \
  "$bob_id" "$(sed 's/.*"created_at":"\([^"]*\)".*/\1/' "$work/out")" >"$work/expected"
expect_stdout_file "$work/expected"

# Hear, with the room named by options and by the environment alone.
cat "$work/alice.jsonl" "$work/bob.jsonl" >"$work/both.jsonl"
run hear "$(room "$prefix")" --as carol
expect_status 0
expect_stdout_file "$work/both.jsonl"
run hear "s3://$MIRELO_S3_BUCKET/$prefix" --as carol
expect_status 0
expect_stdout_file "$work/both.jsonl"
run hear "$(room "$prefix")" --as alice
expect_status 0
expect_stdout_file "$work/bob.jsonl"

# The bound: strictly after the id given.
run hear "$(room "$prefix")" --as carol --after "$alice_id"
expect_status 0
expect_stdout_file "$work/bob.jsonl"
run hear "$(room "$prefix")" --as carol --after "$bob_id"
expect_status 0
expect_stdout_empty

# A prefix nothing was written under hears nothing.
run hear "$(room "$prefix-empty")" --as carol
expect_status 0
expect_stdout_empty

# The stored objects: exactly the two names, holding the printed records without their newline.
s3cli s3api list-objects-v2 --bucket "$MIRELO_S3_BUCKET" --prefix "$prefix/" \
  --query 'Contents[].Key' --output text | tr '\t' '\n' >"$work/keys"
printf '%s\n' "$prefix/$alice_id.alice.json" "$prefix/$bob_id.bobsmith.json" >"$work/expected"
cmp -s "$work/expected" "$work/keys" || fail "stored keys: $(cat "$work/keys")"
for who in alice:"$alice_id.alice.json" bob:"$bob_id.bobsmith.json"; do
  s3cli s3api get-object --bucket "$MIRELO_S3_BUCKET" --key "$prefix/${who#*:}" "$work/got" >/dev/null
  head -c -1 "$work/${who%%:*}.jsonl" >"$work/want"
  cmp -s "$work/want" "$work/got" || fail "object ${who#*:} is not the printed record"
done

# Files uploaded by the client: one message older than everything, one newer, and entries
# that are not message files of the root (another name, a message one level down).
now_ms=$(($(date +%s%3N)))
old_id=$(message_id $((now_ms - 3600000)) 1)
new_id=$(message_id $((now_ms + 3600000)) 2)
message_json "$old_id" dora 2026-01-01T00:00:00Z "from the past" >"$work/old.json"
message_json "$new_id" erin 2026-01-01T00:00:00.5Z "from the future" >"$work/new.json"
s3cli s3api put-object --bucket "$MIRELO_S3_BUCKET" --key "$prefix/$old_id.dora.json" \
  --body "$work/old.json" >/dev/null
s3cli s3api put-object --bucket "$MIRELO_S3_BUCKET" --key "$prefix/$new_id.erin.json" \
  --body "$work/new.json" >/dev/null
s3cli s3api put-object --bucket "$MIRELO_S3_BUCKET" --key "$prefix/notes.txt" \
  --body "$work/new.json" >/dev/null
s3cli s3api put-object --bucket "$MIRELO_S3_BUCKET" --key "$prefix/sub/$new_id.erin.json" \
  --body "$work/new.json" >/dev/null

{ cat "$work/old.json"; echo; cat "$work/alice.jsonl" "$work/bob.jsonl" "$work/new.json"; echo; } >"$work/expected"
run hear "$(room "$prefix")" --as carol
expect_status 0
expect_stdout_file "$work/expected"
{ cat "$work/new.json"; echo; } >"$work/expected"
run hear "$(room "$prefix")" --as carol --after "$bob_id"
expect_status 0
expect_stdout_file "$work/expected"
