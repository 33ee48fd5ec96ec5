# Sourced by the shell tests: one line a check ("ok   NAME" or "FAIL NAME: why") and the tally.
passes=0
failures=0
pass() { echo "ok   $1"; passes=$((passes + 1)); }
fail() { echo "FAIL $1"; failures=$((failures + 1)); }
expect() { # expect NAME WANT GOT
  if [ "$2" = "$3" ]; then pass "$1"; else fail "$1: wanted '$2', got '$3'"; fi
}
# The last line and the exit status of the test.
tally() {
  echo "$passes passed, $failures failed"
  [ "$failures" -eq 0 ]
}
