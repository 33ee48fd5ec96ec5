# Sourced by the tests: a temporary HOME with its own XDG folders, removed on exit, and the wait
# for a window by its name.
fresh_home=$(mktemp -d /tmp/vardello-test-XXXXXX)
export HOME=$fresh_home/home XDG_DATA_HOME=$fresh_home/data XDG_CACHE_HOME=$fresh_home/cache \
       XDG_CONFIG_HOME=$fresh_home/config XDG_STATE_HOME=$fresh_home/state
mkdir -p "$HOME" "$XDG_DATA_HOME" "$XDG_CACHE_HOME" "$XDG_CONFIG_HOME" "$XDG_STATE_HOME"

# The first visible window whose name matches PATTERN (xdotool's), waited for up to TENTHS tenths
# of a second; nothing when none showed.
shown_window() { # PATTERN TENTHS
  local id="" i
  for ((i = 0; i < $2; i++)); do
    id=$(xdotool search --onlyvisible --name "$1" 2>/dev/null | head -1)
    [ -n "$id" ] && break
    sleep 0.1
  done
  printf '%s' "$id"
}
