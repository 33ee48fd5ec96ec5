#!/usr/bin/env bash
# vardello-devserver from the outside, with curl, xxd, jq and ss.
#   devserver_curl_test.sh VARDELLO-DEVSERVER
set -uo pipefail
exe=$1
here=$(cd "$(dirname "$0")" && pwd)
source "$here/fresh_home.sh"
source "$here/../../core/tests/support/check_tally.sh"
cleanup() {
  if [ -n "${pid:-}" ] && kill -0 "$pid" 2>/dev/null; then kill "$pid"; wait "$pid" 2>/dev/null; fi
  rm -rf "$fresh_home"
}
trap cleanup EXIT

# Under AddressSanitizer freed memory waits in a quarantine before it is reused, so the chunks of a
# body the server drops would still count as its memory; the server runs without one.
ASAN_OPTIONS="${ASAN_OPTIONS:+$ASAN_OPTIONS:}quarantine_size_mb=0" \
  "$exe" --port 0 >"$fresh_home/out" 2>"$fresh_home/err" &
pid=$!
url=""
for _ in $(seq 100); do
  url=$(head -1 "$fresh_home/out" 2>/dev/null)
  [ -n "$url" ] && break
  sleep 0.05
done
port=$(sed -n 's|^http://127\.0\.0\.1:\([0-9]*\)/index\.html?api=\([0-9]*\)$|\1 \2|p' <<<"$url")
read -r port api_port <<<"$port"
if [ -z "${port:-}" ] || [ "$port" != "$api_port" ]; then fail "start-up line: '$url'"; cat "$fresh_home/err"; exit 1; fi
pass "prints $url"
base="http://127.0.0.1:$port"

# Connections that stall: before any byte, within the headers, within a body, after an answer.
# Each is held open here and timed until the server closes it (checked at the end; the other
# checks run meanwhile).
# idle_connection NAME BYTES: sends BYTES, then waits for the server's end and writes the seconds.
idle_connection() {
  local name=$1 bytes=$2 started
  exec {fd}<>"/dev/tcp/127.0.0.1/$port"
  printf '%b' "$bytes" >&"$fd"
  started=$(date +%s.%N)
  # The close may come with an answer (408) or without: read whatever comes until the end.
  timeout 60 cat <&"$fd" >/dev/null
  awk -v a="$(date +%s.%N)" -v b="$started" 'BEGIN {printf "%.1f\n", a - b}' > "$fresh_home/idle-$name"
  exec {fd}<&-
}
idle_connection silent '' &
idle_pids=($!)
idle_connection headers "POST /call HTTP/1.1\r\nHost: 127.0.0.1:$port\r\nx-cmd: in" &
idle_pids+=($!)
idle_connection body "POST /call HTTP/1.1\r\nHost: 127.0.0.1:$port\r\nx-cmd: init\r\nContent-Length: 100\r\n\r\n0123456789" &
idle_pids+=($!)
# Kept alive after an answered call: closed too, not left open and unread (a request sent on it
# later would get no answer).
idle_connection kept "POST /call HTTP/1.1\r\nHost: 127.0.0.1:$port\r\nx-cmd: state\r\nContent-Length: 0\r\n\r\n" &
idle_pids+=($!)
reply=$fresh_home/reply.bin

# init: the first four bytes give the length of the JSON after them.
status=$(curl -sS -o "$reply" -w '%{http_code}' -X POST -H 'x-cmd: init' -H 'x-args: %7B%7D' \
         --data-binary '' "$base/call")
expect "POST /call answers 200" 200 "$status"
n=$(xxd -p -l 4 "$reply" | sed 's/\(..\)\(..\)\(..\)\(..\)/\4\3\2\1/')
n=$((16#$n))
size=$(stat -c %s "$reply")
expect "the frame's length is the JSON's" "$((size - 4))" "$n"
if tail -c +5 "$reply" | head -c "$n" | jq -e '.version | test("^[0-9]+\\.[0-9]+\\.[0-9]+$")' >/dev/null; then
  pass "jq reads init's version: $(tail -c +5 "$reply" | head -c "$n" | jq -c .version)"
else
  fail "jq can't read init's version: $(tail -c +5 "$reply" | head -c 200)"
fi

code() { curl -s -o /dev/null -w '%{http_code}' "$@"; }
expect "own Origin" 200 "$(code -X POST -H "Origin: http://127.0.0.1:$port" -H 'x-cmd: init' --data-binary '' "$base/call")"
expect "Host localhost:{port}" 200 "$(code -H "Host: localhost:$port" "$base/")"
expect "foreign Host on a page" 403 "$(code -H 'Host: evil.example' "$base/")"
expect "foreign Host on /call" 403 "$(code -X POST -H "Host: evil.example:$port" -H 'x-cmd: init' --data-binary '' "$base/call")"
expect "foreign Origin" 403 "$(code -X POST -H 'Origin: http://evil.example' -H 'x-cmd: init' --data-binary '' "$base/call")"
expect "Origin on the next port" 403 "$(code -X POST -H "Origin: http://127.0.0.1:$((port + 1))" -H 'x-cmd: init' --data-binary '' "$base/call")"
expect "GET /call" 405 "$(code "$base/call")"

# No CORS: a preflight gets no allowance, and no answer carries Access-Control headers.
headers=$(curl -s -D - -o /dev/null -X OPTIONS -H "Origin: http://127.0.0.1:$port" \
          -H 'Access-Control-Request-Method: POST' -H 'Access-Control-Request-Headers: x-cmd' "$base/call")
status=$(head -1 <<<"$headers" | awk '{print $2}')
if [ "$status" != 200 ] && [ "$status" != 204 ] && ! grep -qi '^access-control-' <<<"$headers"; then
  pass "a preflight is refused ($status)"
else
  fail "preflight: $headers"
fi
if curl -s -D - -o /dev/null -X POST -H "Origin: http://127.0.0.1:$port" -H 'x-cmd: init' --data-binary '' \
     "$base/call" | grep -qi '^access-control-'; then fail "CORS headers on /call"; else pass "no CORS headers"; fi

# The page: the policy exactly, on HTML only; types by extension.
policy="default-src 'self'; img-src 'self' data: blob:; style-src 'self' 'unsafe-inline'; script-src 'self'; connect-src 'self' ipc: http://ipc.localhost; object-src 'none'; base-uri 'self'"
header_of() { curl -s -D - -o /dev/null "$1" | tr -d '\r' | sed -n "s/^$2: //Ip"; }
expect "policy on /" "$policy" "$(header_of "$base/" Content-Security-Policy)"
expect "policy on /index.html?preview=1" "$policy" "$(header_of "$base/index.html?preview=1" Content-Security-Policy)"
expect "text/html" "text/html" "$(header_of "$base/nope" Content-Type)"
page=$(curl -s "$base/index.html")
js=$(grep -o '/assets/[^"]*\.js' <<<"$page" | head -1)
css=$(grep -o '/assets/[^"]*\.css' <<<"$page" | head -1)
expect "script type" "text/javascript" "$(header_of "$base$js" Content-Type)"
expect "stylesheet type" "text/css" "$(header_of "$base$css" Content-Type)"
expect "no policy on the script" "" "$(header_of "$base$js" Content-Security-Policy)"
expect "no policy on the stylesheet" "" "$(header_of "$base$css" Content-Security-Policy)"

# A body over 513 MiB is refused from its headers: at once for a client that waits for
# "100 Continue", and without keeping what a client that doesn't wait sends meanwhile.
exec 3<>"/dev/tcp/127.0.0.1/$port"
printf 'POST /call HTTP/1.1\r\nHost: 127.0.0.1:%s\r\nx-cmd: init\r\nExpect: 100-continue\r\nContent-Length: 537919489\r\n\r\n' "$port" >&3
big=$(timeout 5 head -1 <&3 | tr -d '\r')
exec 3<&-
expect "513 MiB + 1 refused" "HTTP/1.1 413 Request Entity Too Large" "$big"
# Anonymous memory, swapped or not: what a kept body would take. Code pages paged back in and pages
# swapped out by a busy machine don't move it.
rss() { awk '/^(RssAnon|VmSwap):/ {kib += $2} END {print kib}' "/proc/$pid/status"; }
before=$(rss)
head -c $((64 << 20)) /dev/zero | curl -s -o /dev/null -X POST -H 'x-cmd: init' -H 'Expect:' \
  -H 'Content-Length: 537919489' --data-binary @- --max-time 3 "$base/call" &
curl_pid=$!
sleep 1.5  # the 64 MiB are across by now; measured while the request is still open
after=$(rss)
wait "$curl_pid"
if [ $((after - before)) -lt $((32 << 10)) ]; then pass "64 MiB of a refused body not kept ($((after - before)) KiB)"
else fail "a refused body grew the server by $((after - before)) KiB"; fi

# The bodies of all requests share the one limit: while a 300 MiB body comes in, a second one is
# refused from its headers; once the first connection closes unfinished, its part is free again.
announce() {
  printf 'POST /call HTTP/1.1\r\nHost: 127.0.0.1:%s\r\nx-cmd: init\r\n%bContent-Length: %s\r\n\r\n' "$port" "$1" $((300 << 20))
}
exec 4<>"/dev/tcp/127.0.0.1/$port"
announce '' >&4
head -c $((1 << 20)) /dev/zero >&4
sleep 0.5
exec 3<>"/dev/tcp/127.0.0.1/$port"
announce 'Expect: 100-continue\r\n' >&3
second=$(timeout 5 head -1 <&3 | tr -d '\r')
exec 3<&-
expect "a second 300 MiB body while the first comes in" "HTTP/1.1 413 Request Entity Too Large" "$second"
exec 4<&-
sleep 0.5
exec 3<>"/dev/tcp/127.0.0.1/$port"
announce 'Expect: 100-continue\r\n' >&3
third=$(timeout 5 head -1 <&3 | tr -d '\r')
exec 3<&-
expect "a 300 MiB body once the first connection closed" "HTTP/1.1 100 Continue" "$third"

# The stalled connections were closed after the 30 s idle limit (not before, not much after).
# Checked before the large body below: libsoup reads a body that keeps coming in one go, and the
# limits of other connections wait for it.
wait "${idle_pids[@]}"
for name in silent headers body kept; do
  seconds=$(cat "$fresh_home/idle-$name" 2>/dev/null)
  if [ -n "$seconds" ] && awk -v s="$seconds" 'BEGIN {exit !(s >= 29 && s < 45)}'; then
    pass "a connection idle $name is closed after ${seconds%.*} s"
  else
    fail "a connection idle $name: closed after '${seconds}' s"
  fi
done

# A body of exactly 513 MiB is taken and held once: the server's peak resident memory grows by less
# than a body and a quarter (two copies would be two bodies), and stays under 600 MB in all (its
# own few tens of MB and the body's 538 MB). Under AddressSanitizer (VARDELLO_SANITIZED set) the
# sanitizer's own memory and its shadow of the body (an eighth of it) come on top of the total.
before=$(awk '/^VmRSS:/ {print $2}' "/proc/$pid/status")
exec 3<>"/dev/tcp/127.0.0.1/$port"
printf 'POST /call HTTP/1.1\r\nHost: 127.0.0.1:%s\r\nx-cmd: init\r\nContent-Length: %s\r\nConnection: close\r\n\r\n' \
  "$port" $((513 << 20)) >&3
head -c $((513 << 20)) /dev/zero >&3
status=$(timeout 120 head -1 <&3 | tr -d '\r')
exec 3<&-
expect "a 513 MiB body is taken" "HTTP/1.1 200 OK" "$status"
peak=$(awk '/^VmHWM:/ {print $2}' "/proc/$pid/status")
growth=$((peak - before))
if [ "$growth" -lt $((513 * 1024 * 5 / 4)) ]; then pass "a 513 MiB body grows the server by $((growth / 1024)) MiB"
else fail "a 513 MiB body grew the server by $((growth / 1024)) MiB: more than one copy"; fi
if [ -n "${VARDELLO_SANITIZED:-}" ]; then
  echo "     (under the sanitizer the server peaked at $((peak / 1024)) MiB resident)"
elif [ "$peak" -lt $((600000000 / 1024)) ]; then pass "a 513 MiB body peaks at $((peak / 1024)) MiB resident"
else fail "a 513 MiB body took the server to $((peak / 1024)) MiB resident"; fi

# Listening on 127.0.0.1 only.
listening=$(ss -ltnH "sport = :$port" | awk '{print $4}' | sort -u | tr '\n' ' ')
expect "listens on 127.0.0.1 only" "127.0.0.1:$port " "$listening"

kill "$pid"; wait "$pid"; rc=$?; pid=""
expect "ends with 0 on SIGTERM" 0 "$rc"
tally
