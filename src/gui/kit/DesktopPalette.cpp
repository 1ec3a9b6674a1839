#include "gui/kit/DesktopPalette.h"

#include "platform/ColorSchemeWatcher.h"

#include <QApplication>
#include <QEvent>
#include <QStyle>

namespace corvane {

namespace {

// The palette the platform theme gives, as Qt resolves the application's own against it.
QPalette platformColours()
{
    return QApplication::style()->standardPalette();
}

} // namespace

DesktopPalette::DesktopPalette(ColorSchemeWatcher& watcher, QObject* parent)
    : QObject(parent), m_watcher(&watcher)
{
    m_platform = palette::platformPalette(qEnvironmentVariable("QT_QPA_PLATFORMTHEME"),
                                          qEnvironmentVariable("XDG_CURRENT_DESKTOP"),
                                          !palette::isQtDefault(platformColours()));
    connect(&watcher, &ColorSchemeWatcher::changed, this, &DesktopPalette::apply);
    // A theme that follows the desktop changes the palette itself; its placeholder colour is
    // checked again each time.
    qApp->installEventFilter(this);
    apply();
}

DesktopPalette::~DesktopPalette()
{
    if (qApp)
        qApp->removeEventFilter(this);
}

bool DesktopPalette::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == qApp && event->type() == QEvent::ApplicationPaletteChange) {
        apply();
        Q_EMIT changed();
    }
    return false;
}

void DesktopPalette::apply()
{
    if (!m_watcher)
        return;
    const QPalette platform = platformColours();
    m_choice = palette::choosePalette(m_platform, m_watcher->portal(), m_watcher->kde(),
                                      palette::isDark(platform));
    QPalette wanted;
    switch (m_choice) {
    case palette::PaletteChoice::light:
        wanted = palette::lightPalette();
        break;
    case palette::PaletteChoice::dark:
        wanted = palette::darkPalette();
        break;
    case palette::PaletteChoice::platform:
        // Only colours the theme makes too faint are ours: every other role goes on following
        // the theme.
        wanted = platform;
        wanted.setResolveMask(0);
        for (auto group : {QPalette::Active, QPalette::Inactive})
            for (auto role : {QPalette::PlaceholderText, QPalette::Link, QPalette::LinkVisited})
                wanted.setColor(group, role, palette::readableText(platform, role, group));
        break;
    }
    // Unchanged colours send no change: this runs again on the change it makes.
    QApplication::setPalette(wanted);
}

} // namespace corvane
