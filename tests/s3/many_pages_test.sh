#!/usr/bin/env bash
# A room of 1,100 messages: the store lists at most 1,000 keys a page, so hear must follow the
# continuation token to hear them all, in id order, with and without a bound.
source "$(dirname "$0")/lib.sh" "$@"

count=1100
base_ms=$(($(date +%s%3N) - 3600000))
make_messages "$work/msgs" "$count" "$base_ms" 10
s3cli s3 cp --recursive --quiet "$work/msgs" "s3://$MIRELO_S3_BUCKET/$prefix/"
listed=$(s3cli s3 ls "s3://$MIRELO_S3_BUCKET/$prefix/" | wc -l)
[ "$listed" -eq "$count" ] || fail "uploaded $listed of $count messages"

# A listener that spoke none of them hears all of them.
run hear "$(room "$prefix")" --as listener
expect_status 0
expect_stdout_file "$work/msgs.jsonl"

# s0 spoke every tenth; it hears the others.
grep -v '"speaker":"s0"' "$work/msgs.jsonl" >"$work/expected"
run hear "$(room "$prefix")" --as s0
expect_status 0
expect_stdout_file "$work/expected"

# A bound inside the second page.
after=$(message_id $((base_ms + 1049)) 1049)
tail -n 50 "$work/msgs.jsonl" >"$work/expected"
run hear "$(room "$prefix")" --as listener --after "$after"
expect_status 0
expect_stdout_file "$work/expected"

# A message the program says now sorts after all of them.
run say "$(room "$prefix")" --as speaker "the last word"
expect_status 0
cat "$work/msgs.jsonl" "$work/out" >"$work/expected"
run hear "$(room "$prefix")" --as listener
expect_status 0
expect_stdout_file "$work/expected"
