# Shared by the whole-program test scripts: a scratch directory removed at exit, running the
# program with its exact output kept, and failing with that output shown.
# Usage: set `bin` to the program, then source this file.

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

fail() {
  echo "FAIL: $*" >&2
  for f in out err; do
    [ -f "$work/$f" ] && { echo "--- std$f:" >&2; cat "$work/$f" >&2; }
  done
  exit 1
}

# Runs the program; its stdout, stderr and status land in $work/out, $work/err and $status.
# A run that hangs is killed after a minute and shows as status 124.
run() {
  set +e
  timeout 60 "$bin" "$@" >"$work/out" 2>"$work/err" </dev/null
  status=$?
  set -e
}
