#pragma once

#include <QByteArray>
#include <QJsonObject>
#include <QJsonValue>
#include <QString>
#include <QtGlobal>

#include <optional>
#include <string_view>

// The one strict JSON reader: RFC 8259 with UTF-8 validated, nesting limited, nothing after the
// document, and numbers handed over as written so integers read exactly. It streams events to
// sinks; nothing is built that the sinks do not build themselves. Beside it, the value tree of
// the settings file and its writer.
namespace corvane::json {

// A number exactly as the document writes it (already checked against the grammar).
class Number
{
public:
    explicit Number(std::string_view text) : m_text(text) {}

    enum class Fit
    {
        exact,     // an integral value that fits 64 bits, also when written 1.0 or 1e3
        fraction,  // not integral
        outOfRange // integral, but beyond 64 bits
    };
    struct Integer
    {
        Fit fit = Fit::fraction;
        qint64 value = 0;
    };

    [[nodiscard]] Integer integer() const;
    // Beyond a double's range: infinity, with the number's sign.
    [[nodiscard]] double toDouble() const;
    // Too large for a double (1e400; 1e-400 is not: it reads as zero). Such a number is valid
    // JSON: the reader hands it over like any other, a sink decides what it means.
    [[nodiscard]] bool overflowsDouble() const;
    [[nodiscard]] std::string_view text() const { return m_text; }

private:
    std::string_view m_text;
};

// Receives the events of one value. A container's sink names the sink for each member and
// element; nullptr skips that value, which is still read and checked.
class Sink
{
public:
    virtual ~Sink() = default;
    virtual void null() {}
    virtual void boolean(bool) {}
    virtual void number(const Number&) {}
    virtual void string(std::string_view) {}
    // false: this sink takes no container here, its contents are skipped.
    virtual bool beginObject() { return false; }
    virtual Sink* member(std::string_view) { return nullptr; }
    virtual bool beginArray() { return false; }
    virtual Sink* element() { return nullptr; }
    virtual void end() {}
};

// Containers nested deeper than this are refused, before any memory is spent on them.
inline constexpr int kDeepestNesting = 512;

// Reads one whole document into root. The top level must be an object or an array; whitespace
// around it is fine, anything else is not. Throws Failure "not valid JSON at byte N (why)".
void read(const QByteArray& bytes, Sink& root);

// A settings file holds a few dozen values; past this many it is no settings file, and building
// millions of them would keep the reader busy for seconds.
inline constexpr qsizetype kMostTreeValues = 200000;

// A whole document as a value tree, for the settings file; its top level must be an object.
// Integral numbers that fit 64 bits are kept exactly, other numbers as doubles, and a number
// beyond a double's range, which QJsonValue cannot hold, as a stand-in object that
// numberBeyondDouble() recognises. A repeated key keeps its last value. Throws Failure, also for
// a document of more than kMostTreeValues values.
[[nodiscard]] QJsonObject readObject(const QByteArray& bytes);

// The number's text when the value stands for a number beyond a double's range. The stand-in
// is an object whose one key no document can spell; no typed read of a setting takes it.
[[nodiscard]] std::optional<QString> numberBeyondDouble(const QJsonValue& value);

// The settings file's text, or one value's, indented like QJsonDocument's: an object or an
// array ends in a line break, a scalar stands bare. A number beyond a double's range is written
// back as it was read (QJsonDocument would write null), so that a value the application does
// not own survives its rewrites; half a surrogate pair, which the reader refuses, becomes '?'.
[[nodiscard]] QByteArray write(const QJsonValue& value);

} // namespace corvane::json
