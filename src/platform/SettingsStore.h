#pragma once

#include "records/Result.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <QtGlobal>

#include <optional>
#include <variant>

namespace corvane {

using SettingsValue = std::variant<qint64, bool, QString, QByteArray>;

struct SettingsWrite
{
    QString key;
    std::optional<SettingsValue> value; // nullopt removes
};

// The per-user key-value store. A read of a key that holds a value of another kind is absent.
class SettingsStore
{
public:
    virtual ~SettingsStore() = default;
    [[nodiscard]] virtual std::optional<qint64> integer(const QString& key) const = 0;
    [[nodiscard]] virtual std::optional<bool> boolean(const QString& key) const = 0;
    [[nodiscard]] virtual std::optional<QString> text(const QString& key) const = 0;
    [[nodiscard]] virtual std::optional<QByteArray> blob(const QString& key) const = 0;
    // Whether the key holds anything at all, also a value none of the typed reads accepts.
    [[nodiscard]] virtual bool contains(const QString& key) const
    {
        return integer(key) || boolean(key) || text(key) || blob(key);
    }
    virtual void set(const QString& key, std::optional<SettingsValue> value) = 0; // nullopt removes
    // Several keys that belong together, stored as one write where the store can.
    virtual void setAll(const QList<SettingsWrite>& writes)
    {
        for (const SettingsWrite& write : writes)
            set(write.key, write.value);
    }
    // Empty unless what the store keeps is there but could not be read at all; then what and
    // why, for a person. Every key then reads as absent although the user's values may well be
    // in it: that is not a store with nothing stored.
    [[nodiscard]] virtual QString whyUnreadable() const { return {}; }
    // Empty when the latest write was stored; otherwise why it was not (memory has it anyway).
    [[nodiscard]] virtual QString lastWriteError() const { return {}; }
    // Keeps what the key holds, which the caller could not use, in a new file beside the store
    // ("<name>.unreadable-<UTC time>.json"), so that a later write of the key cannot lose it: a
    // blob as its bytes, a text as its characters, anything else as JSON. An earlier copy is
    // never replaced; one with the same bytes is used again. Gives the copy's path, an empty
    // path when this store keeps no copies, or why the copy could not be written.
    virtual Result<QString> keepCopy(const QString& key, const QString& name)
    {
        static_cast<void>(key);
        static_cast<void>(name);
        return QString();
    }
};

} // namespace corvane
