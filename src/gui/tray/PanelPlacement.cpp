/*
 * Places the tray panel and tells whether its title bar is client-drawn. panelPosition picks a
 * spot next to the anchor, or a fixed corner without one, and then clamps it into the available
 * area.
 */
#include "gui/tray/PanelPlacement.h"

#include <QStringList>

#include <algorithm>

namespace corvane {

namespace {
constexpr int kGap = 4;
// Off the corner of the free area, as a shell's own menus are.
constexpr int kMargin = 8;
} // namespace

QPoint panelPosition(const QRect& anchor, const QSize& panel, const QRect& available)
{
    int x = 0;
    int y = 0;
    if (anchor.isValid() && !anchor.isEmpty()) {
        // QRect's bottom() is inclusive, hence the +1: an anchor at top 0 with height 24 has
        // bottom 23, so below is 28.
        const int below = anchor.bottom() + 1 + kGap;
        const int above = anchor.top() - kGap - panel.height();
        y = below;
        // Goes above only if below overflows and above fits; otherwise it stays below and the
        // clamp pulls it up.
        if (below + panel.height() > available.bottom() + 1 && above >= available.top())
            y = above;
        x = anchor.center().x() - panel.width() / 2;
    } else {
        x = available.right() + 1 - kMargin - panel.width();
        y = available.top() + kMargin;
    }
    // The max keeps the upper bound from falling below the lower one for a panel wider than the
    // area, so the left edge wins. Example: area 0–1919, panel 400, x 1800 → clamped to 1520.
    x = std::clamp(x, available.left(),
                   std::max(available.left(), available.right() + 1 - panel.width()));
    y = std::clamp(y, available.top(),
                   std::max(available.top(), available.bottom() + 1 - panel.height()));
    return {x, y};
}

bool clientDrawsTitleBars(bool wayland, const QString& currentDesktop)
{
    if (!wayland)
        return false;
    // A list such as "ubuntu:GNOME"; GNOME Classic and Flashback name GNOME too.
    const QStringList desktops = currentDesktop.split(QLatin1Char(':'), Qt::SkipEmptyParts);
    return std::any_of(desktops.begin(), desktops.end(), [](const QString& desktop) {
        return desktop.compare(QLatin1String("GNOME"), Qt::CaseInsensitive) == 0;
    });
}

} // namespace corvane
