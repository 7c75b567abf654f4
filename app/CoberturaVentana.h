// SPDX-License-Identifier: GPL-3.0-or-later
// Whether other windows cover a top-level window whole, as the X server tells it
// (VisibilityNotify). Qt paints nothing into a window that is minimised or unmapped (on another
// workspace): it is not exposed. It does paint into one that other windows cover whole, though
// the server throws all of it away. Where the platform does not tell (a compositing window
// manager, which has every window drawn off screen and reported unobscured; Wayland; the
// offscreen platform), a window never counts as covered.
#pragma once

#include <functional>

class QWidget;

// Follows the top-level window `ventana` from now on (shown or not yet), and calls `alDescubrir`
// each time some of it can be seen again after it was covered whole. The follower is a child of
// `ventana`.
void SeguirCobertura(QWidget* ventana, std::function<void()> alDescubrir);

// Whether the top-level window of `widget`, followed with SeguirCobertura, is covered whole.
bool VentanaTapada(const QWidget* widget);
