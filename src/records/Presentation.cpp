/*
 * Gives each colour role its lower-case name and builds the line shown when saving the settings
 * failed.
 */
#include "Presentation.h"

namespace corvane {

QString colorRoleName(ColorRole role)
{
    switch (role) {
    case ColorRole::secondary:
        return QStringLiteral("secondary");
    case ColorRole::gray:
        return QStringLiteral("gray");
    case ColorRole::red:
        return QStringLiteral("red");
    case ColorRole::orange:
        return QStringLiteral("orange");
    case ColorRole::green:
        return QStringLiteral("green");
    case ColorRole::accent:
        return QStringLiteral("accent");
    }
    // A value outside the listed enumerators, such as a cast integer, reads as "secondary".
    return QStringLiteral("secondary");
}

QString settingsSaveErrorText(const QString& error)
{
    return QStringLiteral("Settings could not be saved: ") + error;
}

} // namespace corvane
