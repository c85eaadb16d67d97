#!/usr/bin/env bash
# Refusals of the store and an unreachable one, as the user sees them: a wrong secret
# (PermissionDenied, the secret shown nowhere), a missing bucket (ConfigInvalid from
# NoSuchBucket) and a stopped server (a clean error, status 1, no hang).
source "$(dirname "$0")/lib.sh" "$@"

wrong_secret="not-the-secret-$RANDOM$RANDOM"
expect_no_secret() {
  ! grep -qF -e "$wrong_secret" -e "$AWS_SECRET_ACCESS_KEY" "$work/out" "$work/err" ||
    fail "a secret appears in the output"
}

# The wrong secret from the environment's credential chain, then from the URI's options.
AWS_SECRET_ACCESS_KEY=$wrong_secret run hear "$(room "$prefix")" --as carol
expect_storage_error "PermissionDenied (permanent) at list, context: { service: s3, path: / }" \
  SignatureDoesNotMatch
expect_no_secret
run say "$(room "$prefix")&access_key_id=$AWS_ACCESS_KEY_ID&secret_access_key=$wrong_secret" --as carol hi
expect_storage_error "PermissionDenied (permanent) at write, context: { service: s3, path: *.carol.json }" \
  SignatureDoesNotMatch
expect_no_secret
run hear "$(room "$prefix")" --as carol
expect_status 0
expect_stdout_empty

# A bucket that does not exist.
missing="s3://no-such-bucket-$$/$prefix?region=$AWS_REGION&endpoint=$MIRELO_S3_ENDPOINT"
run hear "$missing" --as carol
expect_storage_error "ConfigInvalid (permanent) at list, context: { service: s3, path: / }" NoSuchBucket
run say "$missing" --as carol hi
expect_storage_error "ConfigInvalid (permanent) at write, context: { service: s3, path: *.carol.json }" NoSuchBucket

# A stopped server: a loopback port nothing listens on any more.
port=$(/usr/bin/python3 -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')
stopped="s3://$MIRELO_S3_BUCKET/$prefix?region=$AWS_REGION&endpoint=http://127.0.0.1:$port"
for command in hear say; do
  args=("$command" "$stopped" --as carol)
  [ "$command" = hear ] || args+=(hi)
  run "${args[@]}"
  [ "$status" -ne 124 ] || fail "$command hung"
  expect_status 1
  expect_stdout_empty
  [ "$(head -n 1 "$work/err")" = "Error: Storage operation failed" ] || fail "$command: no storage error"
  grep -q "^    .* at $([ "$command" = hear ] && echo list || echo write), context: { service: s3, path: " \
    "$work/err" || fail "$command: the cause does not name the operation"
done
