#pragma once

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
    virtual void set(const QString& key, std::optional<SettingsValue> value) = 0; // nullopt removes
    // Several keys that belong together, stored as one write where the store can.
    virtual void setAll(const QList<SettingsWrite>& writes)
    {
        for (const SettingsWrite& write : writes)
            set(write.key, write.value);
    }
    // Empty when the latest write was stored; otherwise why it was not (memory has it anyway).
    [[nodiscard]] virtual QString lastWriteError() const { return {}; }
};

} // namespace corvane
