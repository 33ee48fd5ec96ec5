#!/bin/sh
# Debian's Chromium, ended (SIGKILL) when the process that started it ends, however that ends: a
# test run that is killed leaves no browser behind. Its own helper processes end with it.
exec setpriv --pdeathsig KILL -- /usr/bin/chromium "$@"
