#pragma once

#include <QPoint>
#include <QRect>
#include <QSize>
#include <QString>

namespace corvane {

// Where the panel's top-left corner goes. With an anchor (the tray icon's place, or the point
// a click on the icon arrived at): centred below it, or above it when a bottom bar leaves no
// room below. Without one: the top-right corner of the free area, where GNOME's and most bars'
// trays sit. Always kept inside the screen's available area.
[[nodiscard]] QPoint panelPosition(const QRect& anchor, const QSize& panel, const QRect& available);

// Whether Qt would have to draw the panel's title bar itself: on Wayland under GNOME, whose
// compositor offers no server-side decorations. currentDesktop is XDG_CURRENT_DESKTOP.
[[nodiscard]] bool clientDrawsTitleBars(bool wayland, const QString& currentDesktop);

} // namespace corvane
