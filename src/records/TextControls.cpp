/*
 * Applies a ControlRule to text. changes decides for one UTF-16 unit whether the rule alters it,
 * and changed gives what replaces it. escapedControl uses them for one character and
 * escapedControls for a whole string.
 */
#include "records/TextControls.h"

#include <algorithm>

namespace corvane {

namespace {

bool isControl(char16_t u)
{
    // C0 below 0x20, DEL at 0x7f and C1 up to 0x9f.
    return u < 0x20 || (u >= 0x7f && u <= 0x9f);
}

bool changes(char16_t u, ControlRule rule)
{
    switch (rule) {
    case ControlRule::escape:
        return isControl(u) || reordersText(u);
    case ControlRule::drop:
        // drop spares tab, line feed and carriage return but still changes reordering characters.
        return (isControl(u) && u != u'\t' && u != u'\n' && u != u'\r') || reordersText(u);
    case ControlRule::escapePipe:
        return isControl(u) || reordersText(u) || u == u'|' || u == u'\\';
    case ControlRule::reordering:
        return reordersText(u);
    }
    return false;
}

QString upperEscape(char16_t u, int digits)
{
    return (digits == 2 ? QStringLiteral("\\x") : QStringLiteral("\\u")) +
           QString::number(u, 16).toUpper().rightJustified(digits, QLatin1Char('0'));
}

QString lowerEscape(char16_t u, int digits)
{
    return (digits == 2 ? QStringLiteral("\\x%1") : QStringLiteral("\\u%1"))
        .arg(uint(u), digits, 16, QLatin1Char('0'));
}

QString changed(char16_t u, ControlRule rule)
{
    switch (rule) {
    case ControlRule::escape:
        return upperEscape(u, u < 0x20 || u == 0x7f ? 2 : 4);
    case ControlRule::drop:
        // An empty result removes the control; reordering characters are escaped instead.
        return reordersText(u) ? upperEscape(u, 4) : QString();
    case ControlRule::escapePipe:
        if (u == u'\\')
            return QStringLiteral("\\\\");
        return lowerEscape(u, reordersText(u) ? 4 : 2);
    case ControlRule::reordering:
        return upperEscape(u, 4);
    }
    return {};
}

} // namespace

QString escapedControl(QChar c, ControlRule rule)
{
    return changes(c.unicode(), rule) ? changed(c.unicode(), rule) : QString(c);
}

QString escapedControls(const QString& text, ControlRule rule)
{
    const auto changing = [rule](QChar c) { return changes(c.unicode(), rule); };
    const auto first = std::find_if(text.cbegin(), text.cend(), changing);
    // With nothing to change the input is returned as it is, with no copy built.
    if (first == text.cend())
        return text;
    QString out;
    out.reserve(text.size() + 8);
    // The unchanged prefix is copied at once; the 8 reserved units leave room for a few escapes.
    out.append(text.constData(), first - text.cbegin());
    for (auto it = first; it != text.cend(); ++it) {
        if (changing(*it))
            out += changed(it->unicode(), rule);
        else
            out += *it;
    }
    return out;
}

} // namespace corvane
