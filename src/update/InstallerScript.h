#pragma once

// The installer the updater leaves behind when it cannot swap and relaunch
// from inside the running process. Run as
//
//   /bin/sh -c SCRIPT quorin-updater PID CURRENT STAGED BACKUP PROGRAM
//
// it waits until process PID has ended (at most 10 minutes, so that a
// reused process identifier cannot keep it waiting for ever); when STAGED is
// not empty, has PROGRAM (the running executable, see BundleSwap) swap it
// into CURRENT through BACKUP; puts back a bundle that a swap killed half-way
// left only at BACKUP; removes the staged copy after a failed swap; waits up
// to 10 s while a process still runs CURRENT's executable; and starts that
// executable in a session of its own, trying up to five times, telling it
// when the swap failed. Each line is a whole command, so that the installer
// killed between any two leaves a bundle that starts at CURRENT.
inline constexpr const char *installerScript =
    "n=0; while kill -0 \"$1\" 2>/dev/null && [ $n -lt 3000 ]; do sleep 0.2; "
    "n=$((n+1)); done\n"
    "a=; if [ -n \"$3\" ] && ! \"$5\" --quorin-install \"$2\" \"$3\" \"$4\"; "
    "then a=--quorin-update-failed; fi\n"
    "[ -e \"$2\" ] || [ ! -e \"$4\" ] || /bin/mv -T \"$4\" \"$2\"\n"
    "[ -z \"$a\" ] || /bin/rm -rf \"$3\"\n"
    "n=0; while [ $n -lt 50 ] && find /proc/[0-9]*/exe -maxdepth 0 -printf "
    "'%l\\n' 2>/dev/null | grep -qxF \"$2/Contents/MacOS/Quorin\"; do sleep "
    "0.2; n=$((n+1)); done\n"
    "n=0; until [ -x \"$2/Contents/MacOS/Quorin\" ] && /usr/bin/setsid -f "
    "\"$2/Contents/MacOS/Quorin\" $a </dev/null; do n=$((n+1)); [ $n -ge 5 ] "
    "&& break; sleep 1; done";
