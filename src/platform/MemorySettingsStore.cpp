/*
 * Keeps settings in an in-memory map and records each write. All four typed reads share one
 * template, and set goes through setAll, so a single set counts as one commit and one recorded
 * write.
 */
#include "platform/MemorySettingsStore.h"

namespace corvane {

template <typename T> std::optional<T> MemorySettingsStore::read(const QString& key) const
{
    const auto it = m_values.constFind(key);
    if (it == m_values.constEnd())
        return std::nullopt;
    // A key holding another kind, such as a text read as an integer, reads as absent.
    if (const T* value = std::get_if<T>(&*it))
        return *value;
    return std::nullopt;
}

std::optional<qint64> MemorySettingsStore::integer(const QString& key) const
{
    return read<qint64>(key);
}
std::optional<bool> MemorySettingsStore::boolean(const QString& key) const
{
    return read<bool>(key);
}
std::optional<QString> MemorySettingsStore::text(const QString& key) const
{
    return read<QString>(key);
}
std::optional<QByteArray> MemorySettingsStore::blob(const QString& key) const
{
    return read<QByteArray>(key);
}

void MemorySettingsStore::set(const QString& key, std::optional<SettingsValue> value)
{
    setAll({Write{key, std::move(value)}});
}

void MemorySettingsStore::setAll(const QList<SettingsWrite>& writes)
{
    // Counted once per call, before the loop, so even an empty list counts as one commit.
    ++m_commits;
    for (const SettingsWrite& write : writes) {
        m_writes.append(write);
        if (write.value)
            m_values.insert(write.key, *write.value);
        else
            m_values.remove(write.key);
    }
}

} // namespace corvane
