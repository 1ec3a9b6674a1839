#pragma once

#include "platform/SettingsStore.h"

#include <QList>
#include <QMap>

namespace corvane {

// A store that lives in memory only; it also records every write, in order, and how many
// times it was asked to store (a setAll of several keys counts once).
class MemorySettingsStore : public SettingsStore
{
public:
    using Write = SettingsWrite;

    [[nodiscard]] std::optional<qint64> integer(const QString& key) const override;
    [[nodiscard]] std::optional<bool> boolean(const QString& key) const override;
    [[nodiscard]] std::optional<QString> text(const QString& key) const override;
    [[nodiscard]] std::optional<QByteArray> blob(const QString& key) const override;
    void set(const QString& key, std::optional<SettingsValue> value) override;
    void setAll(const QList<SettingsWrite>& writes) override;

    [[nodiscard]] const QList<Write>& writes() const { return m_writes; }
    [[nodiscard]] bool contains(const QString& key) const override
    {
        return m_values.contains(key);
    }
    [[nodiscard]] int commits() const { return m_commits; }
    void clearWrites()
    {
        m_writes.clear();
        m_commits = 0;
    }

private:
    template <typename T> std::optional<T> read(const QString& key) const;
    QMap<QString, SettingsValue> m_values;
    QList<Write> m_writes;
    int m_commits = 0;
};

} // namespace corvane
