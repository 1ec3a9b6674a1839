#pragma once

#include "gui/kit/Palette.h"

#include <QObject>
#include <QPointer>

namespace corvane {

class ColorSchemeWatcher;

// Gives the application the palette that matches the desktop's light or dark choice, and keeps
// it so while the app runs: on the watcher's word where the platform theme gives no palette or
// only the one it read at start, and along with the theme where it follows the desktop itself.
// Placeholder text is made readable on every palette.
class DesktopPalette : public QObject
{
    Q_OBJECT

public:
    // Decides what the platform gives from the theme's palette; a palette set before is
    // dropped.
    explicit DesktopPalette(ColorSchemeWatcher& watcher, QObject* parent = nullptr);
    ~DesktopPalette() override;

    [[nodiscard]] palette::PlatformPalette platform() const { return m_platform; }
    [[nodiscard]] palette::PaletteChoice choice() const { return m_choice; }

Q_SIGNALS:
    // The application palette is another one now.
    void changed();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void apply();
    [[nodiscard]] QPalette platformColours() const;

    QPointer<ColorSchemeWatcher> m_watcher;
    QPalette m_start;
    palette::PlatformPalette m_platform = palette::PlatformPalette::none;
    palette::PaletteChoice m_choice = palette::PaletteChoice::platform;
};

} // namespace corvane
