# SPDX-License-Identifier: GPL-3.0-or-later
# shellcheck shell=bash
# Sourced after e2e-lib.sh by a script whose rig is a wlroots Wayland compositor (sway): the same
# helpers, with the input, the pictures and the windows of the compositor. The pointer is a
# virtual one made for each gesture (tests/rigs/wl-pointer.py), the keys go through wtype, the
# pictures through grim, and the windows (native Wayland ones and XWayland ones alike) come from
# sway's tree, as "ID X Y WIDTH HEIGHT" of their content, ID being sway's container id.

wl_rigs="$(cd "$(dirname "${BASH_SOURCE[0]}")/../rigs" && pwd)"

# The layout's size: the extent of the pointer's absolute motions.
wl_screen=$(swaymsg -t get_outputs -r | python3 -c '
import json, sys
o = [o for o in json.load(sys.stdin) if o.get("active")][0]
print("%dx%d" % (o["rect"]["width"], o["rect"]["height"]))')

pointer_click() { python3 "$wl_rigs/wl-pointer.py" "$wl_screen" "$1" "$2" "$3" "${4:-1}"; }
pointer_move() { python3 "$wl_rigs/wl-pointer.py" "$wl_screen" "$1" "$2"; }
# wtype gives each call a keyboard of its own with a new keymap: keys sent before the compositor
# (and XWayland, for its windows) has taken the keymap are lost, the first one or two. It waits
# 150 ms before the first.
press_keys() {
  local args=() key
  for key; do args+=(-k "$key"); done
  wtype -s 150 "${args[@]}"
}
type_text() { wtype -s 150 "$1"; }
focus_window() { swaymsg "[con_id=$1] focus" >/dev/null 2>&1 || true; }
has_focus() {
  swaymsg -t get_tree -r | python3 -c '
import json, sys
def focused(node):
    if node.get("focused"):
        return node["id"]
    for child in node.get("nodes", []) + node.get("floating_nodes", []):
        found = focused(child)
        if found is not None:
            return found
sys.exit(0 if str(focused(json.load(sys.stdin))) == sys.argv[1] else 1)' "$1"
}
root_png() { grim -t png -; }
window_png() {
  local line
  line=$(all_windows | awk -F '\t' -v id="$1" '$1 == id { print $1, $2, $3, $4, $5 }')
  [ -n "$line" ] || return 1
  read -r _ x y w h <<<"$line"
  grim -g "$x,$y ${w}x$h" -t png -
}

# Every visible window as "ID X Y WIDTH HEIGHT NAME", tab-separated (names may begin with a space).
all_windows() {
  swaymsg -t get_tree -r | python3 -c '
import json, sys
def walk(node):
    for child in node.get("nodes", []) + node.get("floating_nodes", []):
        walk(child)
    if node.get("type") in ("con", "floating_con") and node.get("name") is not None \
            and (node.get("pid") or node.get("window")) and node.get("visible"):
        r, w = node["rect"], node["window_rect"]
        print(node["id"], r["x"] + w["x"], r["y"] + w["y"], w["width"], w["height"],
              node["name"], sep="\t")
walk(json.load(sys.stdin))'
}
windows() {
  all_windows | while IFS=$'\t' read -r id x y w h name; do
    if [[ "$name" =~ ^($1)$ ]]; then echo "$id $x $y $w $h"; fi
  done
}
