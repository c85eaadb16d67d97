# Message files made by hand, as another writer of a room would leave them: sourced by the S3
# tests and the S3 benchmark. Builtins only in the loops, so a thousand files take no forks.

# Sets variable VAR to the version-7 message id for millisecond MS with SEQ in its low bits;
# such ids order by (MS, SEQ).
message_id_into() {
  local -n id_var=$1
  local ms=$2 seq=$3
  printf -v id_var '%08x-%04x-7%03x-8%03x-%012x' $((ms >> 16)) $((ms & 0xffff)) \
    $(((seq >> 12) & 0xfff)) $((seq & 0xfff)) "$seq"
}

message_id() {
  local id
  message_id_into id "$@"
  printf '%s' "$id"
}

# Sets variable VAR to the compact record, exactly as the program writes it.
message_json_into() {
  local -n json_var=$1
  printf -v json_var '{"version":1,"id":"%s","speaker":"%s","created_at":"%s","body":"%s"}' \
    "$2" "$3" "$4" "$5"
}

message_json() {
  local json
  message_json_into json "$@"
  printf '%s' "$json"
}

# Writes COUNT message files into DIR, one millisecond apart from BASE_MS on, spoken in turn by
# speakers s0..s(SPEAKERS-1), and the records' JSON lines, in id order, to DIR.jsonl.
make_messages() {
  local dir=$1 count=$2 base_ms=$3 speakers=$4
  local created_at i id speaker json
  created_at=$(date -u -d "@$((base_ms / 1000))" +%Y-%m-%dT%H:%M:%SZ)
  mkdir -p "$dir"
  for ((i = 0; i < count; i++)); do
    message_id_into id $((base_ms + i)) "$i"
    speaker="s$((i % speakers))"
    message_json_into json "$id" "$speaker" "$created_at" "message $i"
    printf '%s' "$json" >"$dir/$id.$speaker.json"
    printf '%s\n' "$json"
  done >"$dir.jsonl"
}
