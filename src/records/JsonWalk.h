#pragma once

#include "records/JsonReader.h"

#include <QJsonValue>
#include <QList>
#include <QString>
#include <QStringList>

#include <optional>
#include <string_view>

// Typed sinks for the reader. A sink keeps the last value its key had (a repeated key keeps its
// last value) and is asked for it only once the document has been read: every failure then
// carries a one-line text that names where in the document it happened, for example
// "checks"[41]."status".
namespace corvane::json {

// Where a value sits in the document. The text is built only when an error needs it: a path
// points at its parent, so keep the parent alive (a named variable) while the child is used.
class Path
{
public:
    [[nodiscard]] Path key(const QString& name) const;
    [[nodiscard]] Path key(const char* name) const; // a literal, kept as a pointer
    [[nodiscard]] Path index(qsizetype i) const;
    [[nodiscard]] QString text() const;
    [[nodiscard]] bool isRoot() const { return m_parent == nullptr; }

private:
    void append(QString& out) const;

    const Path* m_parent = nullptr;
    QString m_key;                   // when not an index step
    const char* m_literal = nullptr; // a key given as a literal
    qsizetype m_index = -1;          // -1: a key step
};

struct Failure
{
    QString what;
};

// Renders untrusted text for an error line: JSON-escaped, quoted, shortened.
[[nodiscard]] QString quoted(const QString& text);

// Values read from the document keep integers that fit 64 bits exactly; anything else is a
// double.
[[nodiscard]] std::optional<qint64> exactInteger(const QJsonValue& value);

// What a sink received last.
enum class Held
{
    nothing, // no value yet, or null: both count as absent
    wanted,  // a value of the kind the sink reads
    other    // a value of another kind
};

// A sink that takes nothing: any value it receives is of another kind.
class Slot : public Sink
{
public:
    void null() override { m_held = Held::nothing; }
    void boolean(bool) override { m_held = Held::other; }
    void number(const Number&) override { m_held = Held::other; }
    void string(std::string_view) override { m_held = Held::other; }
    bool beginObject() override
    {
        m_held = Held::other;
        return false;
    }
    bool beginArray() override
    {
        m_held = Held::other;
        return false;
    }

    [[nodiscard]] Held held() const { return m_held; }

protected:
    // Throws "missing <where>" when absent.
    void require(const Path& where) const;

    Held m_held = Held::nothing;
};

class TextSlot : public Slot
{
public:
    using Item = QString;
    void string(std::string_view text) override;
    // The value itself at where; absent or of another kind fails.
    [[nodiscard]] QString take(const Path& where) const;
    [[nodiscard]] QString required(const Path& object, const char* key) const;
    [[nodiscard]] std::optional<QString> optional(const Path& object, const char* key) const;

private:
    QString m_value;
};

class IntegerSlot : public Slot
{
public:
    void number(const Number& number) override;
    [[nodiscard]] qint64 take(const Path& where) const;
    [[nodiscard]] qint64 required(const Path& object, const char* key) const;
    [[nodiscard]] std::optional<qint64> optional(const Path& object, const char* key) const;

private:
    Number::Integer m_value;
};

class BoolSlot : public Slot
{
public:
    void boolean(bool value) override;
    [[nodiscard]] bool take(const Path& where) const;
    [[nodiscard]] bool required(const Path& object, const char* key) const;
    [[nodiscard]] std::optional<bool> optional(const Path& object, const char* key) const;

private:
    bool m_value = false;
};

// An object whose members the subclass names; a new object starts from no members.
template <typename Self> class RecordSlot : public Slot
{
public:
    bool beginObject() override
    {
        static_cast<Self&>(*this) = Self();
        m_held = Held::wanted;
        return true;
    }

    [[nodiscard]] auto required(const Path& object, const char* key) const
    {
        const Path where = object.key(key);
        require(where);
        return static_cast<const Self&>(*this).take(where);
    }

protected:
    // Absent or of another kind fails; the subclass reads its members after this.
    void expectObject(const Path& where) const
    {
        if (m_held != Held::wanted)
            throw Failure{QStringLiteral("%1 must be an object").arg(where.text())};
    }
};

// An array whose elements each go to a fresh Element sink. Elements are decoded as they end,
// so the sinks do not pile up; the first that cannot be is kept to report where it failed,
// and the elements after it are only read.
template <typename Element> class ListSlot : public Slot
{
public:
    using Item = typename Element::Item;

    bool beginArray() override
    {
        m_held = Held::wanted;
        m_items.clear();
        m_count = 0;
        m_open = false;
        m_failed.reset();
        return true;
    }
    Sink* element() override
    {
        finishElement();
        ++m_count;
        if (m_failed)
            return nullptr;
        m_current = Element();
        m_open = true;
        return &m_current;
    }
    void end() override { finishElement(); }

    [[nodiscard]] QList<Item> take(const Path& where) const
    {
        if (m_held != Held::wanted)
            throw Failure{QStringLiteral("%1 must be an array").arg(where.text())};
        if (m_failed) {
            static_cast<void>(m_failed->take(where.index(m_failedAt)));
            throw Failure{QStringLiteral("%1 is unreadable").arg(where.text())};
        }
        return m_items;
    }
    [[nodiscard]] QList<Item> required(const Path& object, const char* key) const
    {
        const Path where = object.key(key);
        require(where);
        return take(where);
    }
    // Where the first element that could not be read stands; none when every one could.
    [[nodiscard]] std::optional<qsizetype> failedAt() const
    {
        return m_failed ? std::optional<qsizetype>(m_failedAt) : std::nullopt;
    }
    [[nodiscard]] std::optional<QList<Item>> optional(const Path& object, const char* key) const
    {
        if (m_held == Held::nothing)
            return std::nullopt;
        return take(object.key(key));
    }

private:
    void finishElement()
    {
        if (!m_open)
            return;
        m_open = false;
        try {
            m_items.append(m_current.take(Path()));
        } catch (const Failure&) {
            m_failed = std::move(m_current);
            m_failedAt = m_count - 1;
        }
    }

    Element m_current;
    bool m_open = false;
    qsizetype m_count = 0;
    QList<Item> m_items;
    std::optional<Element> m_failed;
    qsizetype m_failedAt = 0;
};

using TextListSlot = ListSlot<TextSlot>;

} // namespace corvane::json
