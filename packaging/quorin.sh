#!/bin/sh
# Starts the Quorin installed beside this launcher (<prefix>/bin/quorin runs
# <prefix>/lib/quorin/Quorin.app), passing its arguments on.
here=$(dirname "$(readlink -f "$0")")
exec "$here/../lib/quorin/Quorin.app/Contents/MacOS/Quorin" "$@"
