# SPDX-License-Identifier: GPL-3.0-or-later
# Sourced by the rigs: a private bus's configuration, and questions to the session bus of the
# caller's environment.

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

# write_bus_config FILE KIND LISTEN_DIR [SERVICE_DIR]: a bus of KIND (session or system) on a
# socket in LISTEN_DIR, open to every request of its one user, which starts only the services in
# SERVICE_DIR (none without it).
write_bus_config() {
  local services=""
  [ -n "${4:-}" ] && services="<servicedir>$4</servicedir>"
  cat >"$1" <<CONF
<!DOCTYPE busconfig PUBLIC "-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig>
  <type>$2</type>
  <listen>unix:dir=$3</listen>
  <auth>EXTERNAL</auth>
  $services
  <policy context="default">
    <allow user="*"/>
    <allow send_destination="*" eavesdrop="true"/>
    <allow eavesdrop="true"/>
    <allow own="*"/>
  </policy>
</busconfig>
CONF
}
