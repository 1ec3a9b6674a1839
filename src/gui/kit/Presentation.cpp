#include "gui/kit/Presentation.h"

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
    return QStringLiteral("secondary");
}

QString clipboardText(const QString& text)
{
    QString kept;
    kept.reserve(text.size());
    for (const QChar c : text) {
        const char16_t u = c.unicode();
        const bool control = u < 0x20 || (u >= 0x7f && u <= 0x9f);
        if (!control || u == u'\t' || u == u'\n' || u == u'\r')
            kept += c;
    }
    return kept;
}

QString settingsSaveErrorText(const QString& error)
{
    return QStringLiteral("Settings could not be saved: ") + error;
}

} // namespace corvane
