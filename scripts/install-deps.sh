#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Installs the Debian packages that one use of this repository needs, and nothing more:
#
#   scripts/install-deps.sh run       building and running the program (build.txt, app.txt)
#   scripts/install-deps.sh test      that, the test suite and its rigs, the benchmarks it builds,
#                                     the package check and the audio servers (below)
#   scripts/install-deps.sh bench     that, the benchmarks and the rigs they use, audio servers
#   scripts/install-deps.sh package   that, and the Debian package's build and check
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
# No package is ever installed at the cost of another: apt simulates the installation first, and
# when it would remove anything the script names the conflict and stops without installing.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)

usage() { echo "usage: scripts/install-deps.sh run|test|bench|package" >&2; exit 2; }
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

case "$1" in
  run) lists=(build app) ;;
  test) lists=(build app test rigs bench package $(audio_lists)) ;;
  bench) lists=(build app test rigs bench $(audio_lists)) ;;
  package) lists=(build app package) ;;
  *) usage ;;
esac

files=()
for list in "${lists[@]}"; do files+=("$here/packages/$list.txt"); done
mapfile -t wanted < <(cat "${files[@]}" | sed -e 's/#.*//' -e 's/[[:space:]]//g' | grep -v '^$' |
  sort -u)

missing=()
for pkg in "${wanted[@]}"; do
  installed "$pkg" || missing+=("$pkg")
done
[ ${#missing[@]} -eq 0 ] && exit 0

sudo=()
if [ "$(id -u)" -ne 0 ]; then
  command -v sudo >/dev/null || { echo "Need root or sudo to install: ${missing[*]}" >&2; exit 1; }
  sudo=(sudo)
fi
# Another apt may be running: wait for its lock rather than fail.
apt=("${sudo[@]}" env DEBIAN_FRONTEND=noninteractive apt-get -q -o DPkg::Lock::Timeout=600)

# The packages that apt's simulation of installing the given ones would remove.
removals() {
  local plan
  plan=$("${apt[@]}" -s install "$@") || return 1
  sed -n 's/^Remv \([^ ]*\).*/\1/p' <<<"$plan"
}

echo "Installing: ${missing[*]}"
"${apt[@]}" update
removed=$(removals "${missing[@]}") || {
  echo "apt cannot install these packages (see its message above): ${missing[*]}" >&2
  exit 1
}
if [ -n "$removed" ]; then
  echo "Refusing to install: apt would remove $(echo $removed) to make room." >&2
  for pkg in "${missing[@]}"; do
    culprit=$(removals "$pkg" || true)
    [ -z "$culprit" ] || echo "  $pkg conflicts with the installed $(echo $culprit)" >&2
  done
  echo "Nothing was installed. Install or remove these packages yourself if you mean to." >&2
  exit 1
fi
"${apt[@]}" install -y "${missing[@]}"
