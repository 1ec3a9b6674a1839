#include "gui/kit/DesktopPalette.h"

#include "platform/ColorSchemeWatcher.h"

#include <QApplication>
#include <QEvent>
#include <QStyle>

namespace corvane {

DesktopPalette::DesktopPalette(ColorSchemeWatcher& watcher, QObject* parent)
    : QObject(parent), m_watcher(&watcher)
{
    // Whatever palette was set before, the theme's own: a palette that sets no role is filled
    // in from the theme wholly.
    QPalette theirs = QApplication::palette();
    theirs.setResolveMask(0);
    QApplication::setPalette(theirs);
    m_start = QApplication::palette();
    m_platform = palette::platformPalette(qEnvironmentVariable("QT_QPA_PLATFORMTHEME"),
                                          qEnvironmentVariable("XDG_CURRENT_DESKTOP"),
                                          !palette::isQtDefault(m_start));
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

QPalette DesktopPalette::platformColours() const
{
    // A live theme's palette as it is now (the style hands out the theme's); other themes keep
    // the one they gave at start.
    return m_platform == palette::PlatformPalette::live ? QApplication::style()->standardPalette()
                                                        : m_start;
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
