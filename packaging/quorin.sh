#!/bin/sh
# Starts the Quorin installed beside this launcher (<prefix>/bin/quorin runs
# <prefix>/lib/quorin/Quorin.app), passing its arguments on.
here=$(dirname "$(readlink -f "$0")")
lib="$here/../lib/quorin"
# An update killed between its two renames, on a file system that cannot
# swap two folders in one step, leaves the previous copy whole at its hidden
# name and nothing at the app's path: it goes back before the app starts.
[ -e "$lib/Quorin.app" ] || [ ! -d "$lib/.Quorin-previous.app" ] ||
  mv -T "$lib/.Quorin-previous.app" "$lib/Quorin.app"
exec "$lib/Quorin.app/Contents/MacOS/Quorin" "$@"
