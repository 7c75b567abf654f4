#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# The setup program under wine: a silent install puts the program, its Start-menu entry and its
# uninstall entry in place; a silent uninstall removes them and the user's Run value, and leaves
# the user's recordings (saved, and in progress) alone.
#
#   install.sh WINE_RIG_DIR SETUP
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
rigs=$(cd "$here/../../rigs" && pwd)
[ $# -eq 2 ] || { sed -n 7p "$0" >&2; exit 2; }
setup=$2
. "$rigs/wine-env.sh" "$1"
. "$rigs/wait-for.sh"
wine_prefix_ready
fail() { echo "FAIL: $*" >&2; exit 1; }
step() { echo "--- $*"; }

c="$WINEPREFIX/drive_c"
# NSIS takes /D= unquoted only, and wine quotes an argument with a space: a folder without one.
folder="$c/TirsoletPrueba"
uninstall_key='HKLM\Software\Microsoft\Windows\CurrentVersion\Uninstall\Tirsolet'
run_key='HKCU\Software\Microsoft\Windows\CurrentVersion\Run'
shortcut="$c/ProgramData/Microsoft/Windows/Start Menu/Programs/Tirsolet.lnk"
key_has() { wine reg query "$1" /v "$2" 2>/dev/null | tr -d '\r' | grep -q "$2"; }
users=("$c"/users/*/)
profile=""
for u in "${users[@]}"; do [ "$(basename "$u")" = Public ] || profile=${u%/}; done
[ -n "$profile" ] || fail "no user profile in the prefix"

cleanup() {
  rm -rf "$folder" "$profile/Music/tirsolet-install-test.wav" \
    "$profile/AppData/Local/tirsolet/tirsolet-install-test.wav"
  wine reg delete "$uninstall_key" /f >/dev/null 2>&1 || true
  wine reg delete "$run_key" /v Tirsolet /f >/dev/null 2>&1 || true
}
trap cleanup EXIT
cleanup

step "silent install"
start=$(date +%s%N)
wine "$setup" /S '/D=C:\TirsoletPrueba'
echo "installed in $(( ($(date +%s%N) - start) / 1000000 )) ms"
[ -f "$folder/tirsolet.exe" ] || fail "no program in $folder"
[ -f "$folder/uninstall.exe" ] || fail "no uninstaller"
[ -f "$shortcut" ] || fail "no Start-menu entry"
key_has "$uninstall_key" DisplayName || fail "no uninstall entry"
wine reg query "$uninstall_key" /v UninstallString | tr -d '\r' | grep -qF 'C:\TirsoletPrueba\uninstall.exe' ||
  fail "the uninstall entry does not name the uninstaller"
# The built program, as the setup program packs it (without debugging information).
cmp -s "$folder/tirsolet.exe" "$(dirname "$setup")/tirsolet.exe" ||
  fail "the installed program is not the built one"

step "the user's start at login and recordings, before the uninstall"
wine reg add "$run_key" /v Tirsolet /t REG_SZ /d '"C:\TirsoletPrueba\tirsolet.exe"' /f >/dev/null
mkdir -p "$profile/Music" "$profile/AppData/Local/tirsolet"
echo saved >"$profile/Music/tirsolet-install-test.wav"
echo recording >"$profile/AppData/Local/tirsolet/tirsolet-install-test.wav"

step "silent uninstall"
# The uninstaller runs a copy of itself from the temporary folder and returns at once: its work
# is done when the folder is gone.
wine "$folder/uninstall.exe" /S
wait_for 60 sh -c "! test -e '$folder'" || fail "the program's folder stayed: $(ls "$folder")"
wait_for 30 sh -c "! wine reg query '$uninstall_key' >/dev/null 2>&1" || fail "the uninstall entry stayed"
[ ! -e "$shortcut" ] || fail "the Start-menu entry stayed"
! key_has "$run_key" Tirsolet || fail "the Run value stayed"
[ "$(cat "$profile/Music/tirsolet-install-test.wav")" = saved ] || fail "a saved recording went"
[ "$(cat "$profile/AppData/Local/tirsolet/tirsolet-install-test.wav")" = recording ] ||
  fail "a recording in progress went"
echo "PASS"
