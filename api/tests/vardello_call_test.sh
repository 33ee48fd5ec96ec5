#!/bin/sh
# vardello-call from outside: requests as JSON lines on stdin, one reply line each on stdout,
# read back with jq; a broken line gets an error line and the run goes on.
set -eu
call=$1
data=$(mktemp -d)
trap 'rm -rf "$data"' EXIT
printf '%s\n' '{"presets": [{"name": "Warm", "groups": ["colors"], "values": {"palette": "pepto"}}]}' > "$data/presets.json"
out=$(printf '%s\n' \
    '{"cmd": "state"}' \
    'not a request' \
    '{"cmd": "new", "args": {"format": "hires"}}' \
    '{"cmd": "nope", "args": {"text": "100% + \u2028"}}' \
    | "$call" --data-folder "$data")
[ "$(printf '%s\n' "$out" | wc -l)" -eq 4 ]
printf '%s\n' "$out" | sed -n 1p | jq -e '.presets.list[0].name == "Warm" and .presets.list[0].usable == ["colors"] and .dirty == false' >/dev/null
printf '%s\n' "$out" | sed -n 2p | jq -e '.error | startswith("vardello-call: line 2")' >/dev/null
printf '%s\n' "$out" | sed -n 3p | jq -e '.settings.format == "hires" and .history == [] and .edits == 0' >/dev/null
printf '%s\n' "$out" | sed -n 4p | jq -e '.error == "unknown command nope"' >/dev/null
echo "vardello-call: 4 replies as expected"
