#!/usr/bin/env bash
# The command layer as a careless user and a hostile caller meet it, from outside through
# vardello-call and several processes on one data folder:
#   - a path holding a NUL byte, through every command that takes a path, is refused and the file
#     named by the part before the NUL keeps its bytes;
#   - two and three instances saving presets at once: every save lands; two saving one project;
#   - instances killed (SIGKILL) while they autosave: once their temporaries are a minute old the
#     next start's listing removes them, and every whole copy is offered.
#   instances_test.sh VARDELLO-CALL [KILLS]   (KILLS: instances killed while autosaving, default 10)
set -uo pipefail
call=$1
kills=${2:-10}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
source "$(dirname "$0")/../../core/tests/support/check_tally.sh"

# --- Paths with a NUL byte -------------------------------------------------------------------
data=$work/nul-data
mkdir -p "$data"
x=$work/X
printf 'the file before the NUL, whole\n' > "$x"
cp "$x" "$work/X.kept"
printf '\0\0\0\0\5' > "$work/paint.bin"
nul_path=$(jq -cn --arg x "$x" '$x + "\u0000.vardello"')
{
  echo '{"cmd": "new", "args": {"format": "koala"}}'
  echo "{\"cmd\": \"paint\", \"body\": \"$work/paint.bin\"}"
  for cmd in save_project open_project open_file open_source; do
    echo "{\"cmd\": \"$cmd\", \"args\": {\"path\": $nul_path}}"
  done
  echo "{\"cmd\": \"export\", \"args\": {\"target\": \"koala\", \"path\": $nul_path}}"
  echo "{\"cmd\": \"run_vice\", \"args\": {\"vice\": $nul_path}}"
  echo "{\"cmd\": \"vice_find\", \"args\": {\"vice\": $nul_path}}"
  echo '{"cmd": "save_project", "args": {"path": ""}}'
} | "$call" --data-folder "$data" > "$work/nul.out"
names=(save_project open_project open_file open_source export run_vice vice_find)
for n in "${!names[@]}"; do
  got=$(sed -n "$((n + 3))p" "$work/nul.out" | jq -r '.error // "no error"')
  key=path
  case ${names[$n]} in run_vice | vice_find) key=vice ;; esac
  expect "${names[$n]} refuses a path with a NUL byte" \
    "$key: the path holds a NUL byte (U+0000), which no file name can hold" "$got"
done
expect "an empty path is refused" "path: the path is empty" "$(sed -n 10p "$work/nul.out" | jq -r '.error')"
if cmp -s "$x" "$work/X.kept"; then pass "X is byte for byte as it was"; else fail "X changed"; fi
expect "nothing else appeared beside X" "X X.kept nul-data nul.out paint.bin" "$(ls "$work" | tr '\n' ' ' | sed 's/ $//')"

# --- Instances saving presets at once -------------------------------------------------------
# presets_race DATA PROCESSES EACH: every process saves EACH presets of its own names at once.
presets_race() {
  local data=$1 processes=$2 each=$3 p i
  mkdir -p "$data"
  for p in $(seq "$processes"); do
    for i in $(seq "$each"); do
      echo "{\"cmd\": \"save_preset\", \"args\": {\"name\": \"p$p-$i\", \"groups\": [\"adjust\"]}}"
    done > "$data/requests-$p"
  done
  for p in $(seq "$processes"); do
    "$call" --data-folder "$data" < "$data/requests-$p" > "$data/replies-$p" &
  done
  wait
  local ok errors count
  ok=$(cat "$data"/replies-* | jq -c 'select(has("error") | not)' | wc -l)
  errors=$(cat "$data"/replies-* | jq -r 'select(has("error")) | .error' | sort | uniq -c | head -3)
  count=$(jq '.presets | length' "$data/presets.json")
  expect "$processes instances x $each presets: every reply ok" "$((processes * each))" "$ok"
  [ -z "$errors" ] || echo "     errors: $errors"
  expect "$processes instances x $each presets: all in the file" "$((processes * each))" "$count"
  expect "$processes instances: no temporary left" "" "$(ls "$data" | grep '\.tmp$')"
}
presets_race "$work/presets-2" 2 60
presets_race "$work/presets-3" 3 40

# --- Two instances saving one project ---------------------------------------------------------
data=$work/project-data
mkdir -p "$data"
project=$work/one.vardello
for p in 1 2; do
  {
    [ "$p" = 1 ] && echo '{"cmd": "new", "args": {"format": "koala"}}' || echo '{"cmd": "new", "args": {"format": "hires"}}'
    for _ in $(seq 50); do echo "{\"cmd\": \"save_project\", \"args\": {\"path\": \"$project\"}}"; done
  } > "$data/requests-$p"
done
"$call" --data-folder "$data" < "$data/requests-1" > "$data/replies-1" &
"$call" --data-folder "$data" < "$data/requests-2" > "$data/replies-2" &
wait
ok=$(tail -q -n 50 "$data/replies-1" "$data/replies-2" | jq -c 'select(has("error") | not)' | wc -l)
expect "two instances x 50 saves of one project: every reply ok" 100 "$ok"
format=$(echo "{\"cmd\": \"open_project\", \"args\": {\"path\": \"$project\"}}" | "$call" --data-folder "$data" |
         jq -r '.error // .settings.format')
case $format in koala | hires) pass "the project opens whole ($format)" ;; *) fail "the project: $format" ;; esac
expect "no temporary beside the project" "" "$(ls "$work" | grep '\.tmp$')"

# --- Instances killed while they autosave -----------------------------------------------------
data=$work/recovery-data
mkdir -p "$data"
autosaving() {
  echo '{"cmd": "new", "args": {"format": "koala"}}'
  echo "{\"cmd\": \"paint\", \"body\": \"$work/paint.bin\"}"
  while :; do echo '{"cmd": "autosave"}'; done
}
for trial in $(seq "$kills"); do
  "$call" --data-folder "$data" < <(autosaving 2>/dev/null) > /dev/null &
  pid=$!
  # Killed once its first copy is there, at a moment of the autosave loop's own choosing.
  for _ in $(seq 200); do
    compgen -G "$data/recovery/*.vardello" > /dev/null && [ "$(ls "$data/recovery" | grep -c '\.vardello$')" -ge "$trial" ] && break
    sleep 0.02
  done
  sleep "0.$((RANDOM % 90 + 10))"
  kill -9 "$pid"
  wait "$pid" 2>/dev/null
done
left=$(ls "$data/recovery" | grep -c '\.tmp$')
echo "     $kills instances killed while autosaving left $left temporaries"
# A minute later (the times set back), the next start's listing takes them away.
find "$data/recovery" -name '*.tmp' -exec touch -d '-2 minutes' {} +
listing=$(echo '{"cmd": "recovery"}' | "$call" --data-folder "$data")
expect "the listing leaves no temporary older than a minute" "" "$(find "$data/recovery" -name '*.tmp' -mmin +1)"
expect "every killed instance's copy is offered" "$kills" "$(jq '.copies | length' <<<"$listing")"
expect "every copy offered is whole (its summary reads)" "$kills" "$(jq '[.copies[] | select(.meta != null)] | length' <<<"$listing")"

tally
