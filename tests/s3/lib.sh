# Shared by the S3 tests: the server's environment, running the program (tests/lib.sh), and the
# checks. Usage from a test: source "$(dirname "$0")/lib.sh" "$@".
set -euo pipefail

bin=$1
pinned_id=$2
here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
source "$here/messages.sh"
server_env=$("$here/../../scripts/s3-server" env) || exit 1
eval "$server_env"

source "$here/../lib.sh"
# A fresh key prefix per test run, so runs never see each other's messages.
prefix="$(basename "$0" .sh)-$$-$RANDOM"

# The room URI of PREFIX on the test server, with its options in the query.
room() { echo "s3://$MIRELO_S3_BUCKET/$1?region=$AWS_REGION&endpoint=$MIRELO_S3_ENDPOINT"; }

# Debian's client, on the test server only.
s3cli() { timeout 120 /usr/bin/aws --endpoint-url "$MIRELO_S3_ENDPOINT" "$@"; }

expect_status() { [ "$status" -eq "$1" ] || fail "status $status, expected $1"; }

# Exact bytes of stdout against a file.
expect_stdout_file() { cmp -s "$1" "$work/out" || fail "stdout differs from $1: $(diff "$1" "$work/out" | head -5)"; }

expect_stdout_empty() { [ ! -s "$work/out" ] || fail "stdout is not empty"; }

# A failed run of the program against the store: status 1, nothing on stdout, the report's head,
# and one cause that starts with HEAD (the storage error up to its message; a pattern, so that
# "*" stands for a name the test cannot know) and names CODE.
expect_storage_error() {
  local head=$1 code=$2
  expect_status 1
  expect_stdout_empty
  local lines
  mapfile -t lines <"$work/err"
  [ "${lines[0]}" = "Error: Storage operation failed" ] || fail "report starts with '${lines[0]}'"
  [ -z "${lines[1]}" ] && [ "${lines[2]}" = "Caused by:" ] || fail "no cause section"
  # shellcheck disable=SC2053
  [[ "${lines[3]}" == "    "$head" => "* ]] || fail "cause is '${lines[3]}', expected '    $head => ...'"
  [[ "${lines[3]}" == *"$code"* ]] || fail "cause does not name $code"
  [ "${#lines[@]}" -eq 4 ] || fail "report has ${#lines[@]} lines, expected 4"
}

# The id of the record the program printed last.
printed_id() { sed -n 's/^{"version":1,"id":"\([0-9a-f-]*\)".*/\1/p' "$work/out" | tail -n 1; }
