#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Installs the Debian packages that one use of this repository needs, and nothing more:
#
#   scripts/install-deps.sh run       building and running the program (build.txt, app.txt)
#   scripts/install-deps.sh test      that, the test suite and its rigs, the benchmarks it builds,
#                                     the package check, the audio servers and the desktop shells
#                                     (below)
#   scripts/install-deps.sh bench     that, the benchmarks and the rigs they use, audio servers
#   scripts/install-deps.sh package   that, and the Debian package's build and check
#   scripts/install-deps.sh windows   the Windows core's cross build and wine for its tests (the
#                                     test use installs it too)
#
# The lists are scripts/packages/*.txt. Nothing is asked of apt, not even an update, when every
# package is installed already.
#
# Audio servers for the rigs: on a developer's desktop, whichever of PulseAudio and PipeWire's
# PulseAudio service (pipewire-pulse) is installed gets its rig; PulseAudio is installed only where
# neither is, since installing either next to the other changes whose server runs the user's sound.
# The tests of a server that is not installed are left out. With CI=true (a throw-away machine)
# both are installed, so that both run.
#
# Desktop shells for the rigs (shells.txt: GNOME Shell, KDE Plasma, Xfce, LXQt, sway): whole desktops,
# which change what a developer's login screen offers and which services the desktop's buses
# start. They are installed only with CI=true or TIRSOLET_SHELL_RIGS=1, and without the packages
# they only recommend; elsewhere the tests of a shell that is not installed are left out.
#
# No package is ever installed at the cost of another: apt simulates the installation first, and
# when it would remove anything the script names the conflict and stops without installing.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)

usage() { echo "usage: scripts/install-deps.sh run|test|bench|package|windows" >&2; exit 2; }
[ $# -eq 1 ] || usage

installed() {
  local status
  status=$(dpkg-query -W -f='${db:Status-Status}\n' "$1" 2>/dev/null || true)
  grep -qx installed <<<"$status"
}

audio_lists() {
  if [ "${CI:-}" = true ]; then
    echo audio-pulseaudio audio-pipewire
    return
  fi
  local lists=()
  installed pulseaudio && lists+=(audio-pulseaudio)
  installed pipewire-pulse && lists+=(audio-pipewire)
  [ ${#lists[@]} -gt 0 ] || lists=(audio-pulseaudio)
  echo "${lists[@]}"
}

# The lists installed without the packages they only recommend.
bare_lists() {
  if [ "${CI:-}" = true ] || [ "${TIRSOLET_SHELL_RIGS:-}" = 1 ]; then echo shells; fi
}

bare=()
case "$1" in
  run) lists=(build app) ;;
  test) lists=(build app test rigs bench package windows $(audio_lists)); bare=($(bare_lists)) ;;
  bench) lists=(build app test rigs bench $(audio_lists)) ;;
  package) lists=(build app package) ;;
  windows) lists=(build windows) ;;
  *) usage ;;
esac

# The packages of the given lists that are not installed, one a line.
missing_of() {
  local files=() list pkg
  [ $# -gt 0 ] || return 0
  for list; do files+=("$here/packages/$list.txt"); done
  sed -e 's/#.*//' -e 's/[[:space:]]//g' "${files[@]}" | grep -v '^$' | sort -u |
    while read -r pkg; do installed "$pkg" || echo "$pkg"; done
}

mapfile -t missing < <(missing_of "${lists[@]}")
mapfile -t missing_bare < <(missing_of "${bare[@]}" | grep -vxF -f <(printf '%s\n' "${missing[@]}") || true)
[ ${#missing[@]} -eq 0 ] && [ ${#missing_bare[@]} -eq 0 ] && exit 0

sudo=()
if [ "$(id -u)" -ne 0 ]; then
  command -v sudo >/dev/null || { echo "Need root or sudo to install: ${missing[*]}" >&2; exit 1; }
  sudo=(sudo)
fi
# Another apt may be running: wait for its lock rather than fail.
apt=("${sudo[@]}" env DEBIAN_FRONTEND=noninteractive apt-get -q -o DPkg::Lock::Timeout=600)

# The packages that apt's simulation of installing the given ones would remove. The first
# argument is empty or apt's option for leaving out what is only recommended.
removals() {
  local plan options=()
  [ -z "$1" ] || options=("$1")
  shift
  plan=$("${apt[@]}" "${options[@]}" -s install "$@") || return 1
  sed -n 's/^Remv \([^ ]*\).*/\1/p' <<<"$plan"
}

# Refuses (and ends the script) when installing the given packages would remove any.
check_removals() {
  local option=$1 removed pkg culprit
  shift
  [ $# -gt 0 ] || return 0
  removed=$(removals "$option" "$@") || {
    echo "apt cannot install these packages (see its message above): $*" >&2
    exit 1
  }
  [ -n "$removed" ] || return 0
  echo "Refusing to install: apt would remove $(echo $removed) to make room." >&2
  for pkg; do
    culprit=$(removals "$option" "$pkg" || true)
    [ -z "$culprit" ] || echo "  $pkg conflicts with the installed $(echo $culprit)" >&2
  done
  echo "Nothing was installed. Install or remove these packages yourself if you mean to." >&2
  exit 1
}

echo "Installing: ${missing[*]} ${missing_bare[*]}"
"${apt[@]}" update
check_removals "" "${missing[@]}"
check_removals --no-install-recommends "${missing_bare[@]}"
[ ${#missing[@]} -eq 0 ] || "${apt[@]}" install -y "${missing[@]}"
[ ${#missing_bare[@]} -eq 0 ] || "${apt[@]}" --no-install-recommends install -y "${missing_bare[@]}"
