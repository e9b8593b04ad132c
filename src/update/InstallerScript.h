#pragma once

// The installer the updater leaves behind when it cannot swap and relaunch
// from inside the running process. Run as
//
//   /bin/sh -c SCRIPT quorin-updater PID CURRENT STAGED BACKUP IDENTIFIER
//
// it waits until process PID has ended (at most 10 minutes, so that a
// reused process identifier cannot keep it waiting for ever), swaps STAGED
// into CURRENT through BACKUP when STAGED is not empty (putting CURRENT back
// if the second move fails), waits up to 10 s while a process runs from a
// bundle with the identifier IDENTIFIER, and starts CURRENT's executable in
// a session of its own, trying up to five times.
inline constexpr const char *installerScript =
    "n=0; while kill -0 \"$1\" 2>/dev/null && [ $n -lt 3000 ]; do sleep 0.2; "
    "n=$((n+1)); done\n"
    "if [ -n \"$3\" ]; then\n"
    "  /bin/rm -rf \"$4\"\n"
    "  if /bin/mv \"$2\" \"$4\"; then\n"
    "    if /bin/mv \"$3\" \"$2\"; then /bin/rm -rf \"$4\"; else /bin/mv "
    "\"$4\" "
    "\"$2\"; fi\n"
    "  fi\n"
    "fi\n"
    "n=0; while [ -n \"$5\" ] && [ -n \"$(find /proc/[0-9]*/exe -maxdepth 0 "
    "-printf '%l\\n' 2>/dev/null | sed -n 's|/Contents/MacOS/[^/]*$||p' | "
    "while read -r b; do grep -qsF \"<string>$5</string>\" "
    "\"$b/Contents/Info.plist\" && echo \"$b\"; done)\" ] && [ $n -lt 50 "
    "]; do sleep 0.2; n=$((n+1)); done\n"
    "n=0; until [ -x \"$2/Contents/MacOS/Quorin\" ] && /usr/bin/setsid -f "
    "\"$2/Contents/MacOS/Quorin\" </dev/null; do n=$((n+1)); [ $n -ge 5 ] && "
    "break; sleep 1; done";
