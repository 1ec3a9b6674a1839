/*
 * Maps health statuses and discovered-service states to the title, symbol name and colour role
 * that views show, and prepares text for display and for the clipboard. Service states are matched
 * by exact string against a small table, and a state that matches no row gets the same look that
 * unknownTone returns. All three text helpers go through escapedControls and differ only in the
 * rule passed; copyText also rewrites line breaks.
 */
#include "gui/kit/Presentation.h"

#include "records/TextControls.h"

#include <QCoreApplication>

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
    // Reached only for a value outside the enumerators, such as an integer cast to ColorRole; it
    // gives the same name as secondary.
    return QStringLiteral("secondary");
}

QString title(HealthStatus status)
{
    switch (status) {
    case HealthStatus::ok:
        return QCoreApplication::translate("Presentation", "Healthy");
    case HealthStatus::warn:
        return QCoreApplication::translate("Presentation", "Warning");
    case HealthStatus::fail:
        return QCoreApplication::translate("Presentation", "Critical");
    }
    // An out-of-range status gets an empty title rather than one of the three words.
    return {};
}

QString symbol(HealthStatus status)
{
    switch (status) {
    case HealthStatus::ok:
        return QStringLiteral("checkmark.circle.fill");
    case HealthStatus::warn:
        return QStringLiteral("exclamationmark.triangle.fill");
    case HealthStatus::fail:
        return QStringLiteral("xmark.circle.fill");
    }
    return {};
}

ColorRole color(HealthStatus status)
{
    switch (status) {
    case HealthStatus::ok:
        return ColorRole::green;
    case HealthStatus::warn:
        return ColorRole::orange;
    case HealthStatus::fail:
        return ColorRole::red;
    }
    // An out-of-range status falls back to secondary, the same colour a default-constructed Tone
    // has.
    return ColorRole::secondary;
}

namespace {

// One table row: the state word exactly as the service reports it, the symbol name handed to
// symbols::path, and the colour role.
struct ServiceLook
{
    const char* state;
    const char* symbol;
    ColorRole color;
};

// Rows are scanned in order and the first match wins; "failed" and "required_missing" share the
// red cross.
constexpr ServiceLook kServiceLooks[] = {
    {"running", "checkmark.circle.fill", ColorRole::green},
    {"failed", "xmark.circle.fill", ColorRole::red},
    {"required_missing", "xmark.circle.fill", ColorRole::red},
    {"stopped", "exclamationmark.triangle.fill", ColorRole::orange},
    {"disabled", "pause.circle", ColorRole::secondary},
    {"not_installed", "minus.circle", ColorRole::secondary},
};
// Not a row of kServiceLooks, so lookFor returns it only when no row matched; unknownTone reuses
// it, so an unrecognised service state and an unknown status look alike.
constexpr ServiceLook kUnknownLook = {"", "questionmark.circle", ColorRole::secondary};

// Linear scan with case-sensitive comparison: "Running" matches no row and gets the question mark.
// The returned reference points into static storage, so it outlives the call.
const ServiceLook& lookFor(const QString& state)
{
    for (const ServiceLook& look : kServiceLooks)
        if (state == QLatin1String(look.state))
            return look;
    return kUnknownLook;
}

} // namespace

QString serviceSymbol(const DiscoveredService& service)
{
    return QString::fromUtf8(lookFor(service.state).symbol);
}

ColorRole serviceColor(const DiscoveredService& service)
{
    return lookFor(service.state).color;
}

Tone tone(HealthStatus status)
{
    return Tone{symbol(status), color(status)};
}

Tone serviceTone(const DiscoveredService& service)
{
    return Tone{serviceSymbol(service), serviceColor(service)};
}

Tone unknownTone()
{
    return Tone{QString::fromUtf8(kUnknownLook.symbol), kUnknownLook.color};
}

QString unknownTitle()
{
    return QCoreApplication::translate("Presentation", "Unknown");
}

Tone awaitingTone()
{
    return Tone{QStringLiteral("circle.dotted"), ColorRole::secondary};
}

ColorRole pausedColor()
{
    return ColorRole::gray;
}

ColorRole noDataColor()
{
    return ColorRole::gray;
}

QString visibleText(const QString& text)
{
    return escapedControls(text, ControlRule::reordering);
}

QString clipboardText(const QString& text)
{
    return escapedControls(text, ControlRule::drop);
}

// The pair "\r\n" must be replaced before a lone '\r', or it would become two line feeds:
// "a\r\nb\rc" gives "a\nb\nc".
QString copyText(const QString& text)
{
    QString kept = clipboardText(text);
    kept.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    kept.replace(QLatin1Char('\r'), QLatin1Char('\n'));
    return kept;
}

// The error text is appended as given after the translated prefix.
QString settingsSaveErrorText(const QString& error)
{
    return QCoreApplication::translate("Presentation", "Settings could not be saved: ") + error;
}

} // namespace corvane
