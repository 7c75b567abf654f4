# SPDX-License-Identifier: GPL-3.0-or-later
# Sourced by the rigs: questions to the session bus of the caller's environment.

bus_has() {  # bus_has NAME: NAME has an owner on the session bus
  gdbus call --session --dest org.freedesktop.DBus --object-path /org/freedesktop/DBus \
    --method org.freedesktop.DBus.NameHasOwner "$1" 2>/dev/null | grep -q true
}

# A StatusNotifierItem watcher runs and a tray host has registered with it.
host_registered() {
  gdbus call --session --dest org.kde.StatusNotifierWatcher --object-path /StatusNotifierWatcher \
    --method org.freedesktop.DBus.Properties.Get org.kde.StatusNotifierWatcher \
    IsStatusNotifierHostRegistered 2>/dev/null | grep -q true
}
