/*
 * Answers reads from an in-memory overlay of writes when it has the key, and from the shared base
 * store otherwise; writes only touch the overlay, so the base is never changed. Each typed read
 * passes the matching base getter to one template.
 */
#include "platform/OverlaySettingsStore.h"

namespace corvane {

OverlaySettingsStore::OverlaySettingsStore(std::shared_ptr<const SettingsStore> base)
    : m_base(std::move(base))
{
}

template <typename T>
std::optional<T>
OverlaySettingsStore::read(const QString& key,
                           std::optional<T> (SettingsStore::*fromBase)(const QString&) const) const
{
    if (const auto it = m_overlay.constFind(key); it != m_overlay.constEnd()) {
        // A key set to nullopt here counts as removed: it reads as absent without asking the base.
        if (!*it)
            return std::nullopt;
        if (const T* value = std::get_if<T>(&**it))
            return *value;
        return std::nullopt;
    }
    // The member-function pointer calls the base's own typed read, such as integer for
    // read<qint64>.
    return (m_base.get()->*fromBase)(key);
}

std::optional<qint64> OverlaySettingsStore::integer(const QString& key) const
{
    return read<qint64>(key, &SettingsStore::integer);
}

std::optional<bool> OverlaySettingsStore::boolean(const QString& key) const
{
    return read<bool>(key, &SettingsStore::boolean);
}

std::optional<QString> OverlaySettingsStore::text(const QString& key) const
{
    return read<QString>(key, &SettingsStore::text);
}

std::optional<QByteArray> OverlaySettingsStore::blob(const QString& key) const
{
    return read<QByteArray>(key, &SettingsStore::blob);
}

bool OverlaySettingsStore::contains(const QString& key) const
{
    if (const auto it = m_overlay.constFind(key); it != m_overlay.constEnd())
        return it->has_value();
    return m_base->contains(key);
}

void OverlaySettingsStore::set(const QString& key, std::optional<SettingsValue> value)
{
    m_overlay.insert(key, std::move(value));
}

} // namespace corvane
