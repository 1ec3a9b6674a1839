/*
 * Implements the Path and typed sinks declared alongside. Each sink records what kind of value the
 * reader last gave it. Only after reading do take, required or optional turn that into a value, or
 * into a Failure whose text names the place through Path. A Path step holds a pointer to its
 * parent, and text walks back to the root only when an error line is built. quoted renders names
 * and untrusted values for those lines, and exactInteger checks a QJsonValue for a whole 64-bit
 * number.
 */
#include "records/JsonWalk.h"

#include <QMetaType>
#include <QVariant>

namespace corvane::json {

// The child copies the name but only points at this path, so this path must outlive the child.
Path Path::key(const QString& name) const
{
    Path p;
    p.m_parent = this;
    p.m_key = name;
    return p;
}

// Only the pointer is kept, so name must stay valid as long as the path does, as a string literal
// does.
Path Path::key(const char* name) const
{
    Path p;
    p.m_parent = this;
    p.m_literal = name;
    return p;
}

// A non-negative index marks an index step; key steps keep -1.
Path Path::index(qsizetype i) const
{
    Path p;
    p.m_parent = this;
    p.m_index = i;
    return p;
}

void Path::append(QString& out) const
{
    // The root adds nothing; recursing first writes the steps from the root outward.
    if (!m_parent)
        return;
    m_parent->append(out);
    // Index steps take no dot, so root.key("checks").index(41).key("status") reads
    // "checks"[41]."status".
    if (m_index >= 0) {
        out += QStringLiteral("[%1]").arg(m_index);
        return;
    }
    // A dot goes only between steps, never before the first key.
    if (!out.isEmpty())
        out += QLatin1Char('.');
    out += quoted(m_literal ? QString::fromUtf8(m_literal) : m_key);
}

QString Path::text() const
{
    QString out;
    append(out);
    // Every key or index step adds text, so only the root itself reads "the document".
    return out.isEmpty() ? QStringLiteral("the document") : out;
}

QString quoted(const QString& text)
{
    // Text longer than 60 UTF-16 units is cut to its first 60 and marked with an ellipsis.
    constexpr qsizetype kLongest = 60;
    QString out = QStringLiteral("\"");
    const QString shown = text.size() > kLongest ? text.left(kLongest) : text;
    for (QChar c : shown) {
        // Escaping quote and backslash keeps the closing quote the only unescaped one.
        if (c == QLatin1Char('"') || c == QLatin1Char('\\')) {
            out += QLatin1Char('\\');
            out += c;
        } else if (c.unicode() < 0x20 || c.unicode() == 0x7f ||
                   c.category() == QChar::Other_Format || c == QChar::LineSeparator ||
                   c == QChar::ParagraphSeparator) {
            out += QStringLiteral("\\u%1").arg(c.unicode(), 4, 16, QLatin1Char('0'));
        } else {
            out += c;
        }
    }
    if (shown.size() != text.size())
        out += QStringLiteral("\u2026");
    out += QLatin1Char('"');
    return out;
}

std::optional<qint64> exactInteger(const QJsonValue& value)
{
    // Anything that is not a number, strings included, gives nullopt.
    if (!value.isDouble())
        return std::nullopt;
    const QVariant variant = value.toVariant();
    // Only a number whose variant form is a qint64 passes; one whose variant is a double, such as
    // 1.5, gives nullopt.
    if (variant.metaType().id() != QMetaType::LongLong)
        return std::nullopt;
    return variant.toLongLong();
}

void Slot::require(const Path& where) const
{
    // No value and an explicit null both count as missing here.
    if (m_held == Held::nothing)
        throw Failure{QStringLiteral("missing %1").arg(where.text())};
}

void TextSlot::string(std::string_view text)
{
    m_held = Held::wanted;
    m_value = QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

QString TextSlot::take(const Path& where) const
{
    // Absent and other-kind values both fail here; required checks absence first so a missing key
    // reads "missing …".
    if (m_held != Held::wanted)
        throw Failure{QStringLiteral("%1 must be a string").arg(where.text())};
    return m_value;
}

QString TextSlot::required(const Path& object, const char* key) const
{
    const Path where = object.key(key);
    require(where);
    return take(where);
}

std::optional<QString> TextSlot::optional(const Path& object, const char* key) const
{
    // Absent or null gives nullopt; a present value of another kind still throws.
    if (m_held == Held::nothing)
        return std::nullopt;
    return take(object.key(key));
}

void IntegerSlot::number(const Number& number)
{
    m_held = Held::wanted;
    // The range check is kept in m_value and only judged at take.
    m_value = number.integer();
}

qint64 IntegerSlot::take(const Path& where) const
{
    // An exact fit returns the value; out of range gets its own message; absence or any other kind
    // reads "must be an integer".
    if (m_held == Held::wanted && m_value.fit == Number::Fit::exact)
        return m_value.value;
    if (m_held == Held::wanted && m_value.fit == Number::Fit::outOfRange)
        throw Failure{QStringLiteral("%1 is out of range for a 64-bit integer").arg(where.text())};
    throw Failure{QStringLiteral("%1 must be an integer").arg(where.text())};
}

qint64 IntegerSlot::required(const Path& object, const char* key) const
{
    const Path where = object.key(key);
    require(where);
    return take(where);
}

std::optional<qint64> IntegerSlot::optional(const Path& object, const char* key) const
{
    if (m_held == Held::nothing)
        return std::nullopt;
    return take(object.key(key));
}

void BoolSlot::boolean(bool value)
{
    m_held = Held::wanted;
    m_value = value;
}

bool BoolSlot::take(const Path& where) const
{
    // Absent and other-kind values both report "must be true or false".
    if (m_held != Held::wanted)
        throw Failure{QStringLiteral("%1 must be true or false").arg(where.text())};
    return m_value;
}

bool BoolSlot::required(const Path& object, const char* key) const
{
    const Path where = object.key(key);
    require(where);
    return take(where);
}

std::optional<bool> BoolSlot::optional(const Path& object, const char* key) const
{
    if (m_held == Held::nothing)
        return std::nullopt;
    return take(object.key(key));
}

} // namespace corvane::json
