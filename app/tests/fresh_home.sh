# Sourced by the tests: a temporary HOME with its own XDG folders, removed on exit.
fresh_home=$(mktemp -d /tmp/vardello-test-XXXXXX)
export HOME=$fresh_home/home XDG_DATA_HOME=$fresh_home/data XDG_CACHE_HOME=$fresh_home/cache \
       XDG_CONFIG_HOME=$fresh_home/config XDG_STATE_HOME=$fresh_home/state
mkdir -p "$HOME" "$XDG_DATA_HOME" "$XDG_CACHE_HOME" "$XDG_CONFIG_HOME" "$XDG_STATE_HOME"
