/*
 * Maps each AppWindow value to the fixed object name its window is known by.
 */
#include "gui/kit/AppWindow.h"

namespace corvane {

QString appWindowId(AppWindow window)
{
    switch (window) {
    case AppWindow::settings:
        return QStringLiteral("monitor-settings");
    case AppWindow::diagnostics:
        return QStringLiteral("monitor-diagnostics");
    case AppWindow::problems:
        return QStringLiteral("monitor-problems");
    case AppWindow::history:
        return QStringLiteral("monitor-history");
    }
    // Reached only for a value outside the enum's cases; it gives an empty name.
    return {};
}

} // namespace corvane
