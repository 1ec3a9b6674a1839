#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QHash>
#include <QUuid>

#include <optional>

namespace corvane {

namespace settingsKey {
inline constexpr auto snoozes = "monitor.snoozes.v1";
} // namespace settingsKey

// Alerts held back for one server: until a time, or until it is ok again.
struct Snooze
{
    std::optional<QDateTime> until; // none: until it recovers

    friend bool operator==(const Snooze&, const Snooze&) = default;
};

// The stored form: a JSON object {profile id: ISO-8601 UTC end time, or "recovered"}.
[[nodiscard]] QByteArray encodeSnoozes(const QHash<QUuid, Snooze>& snoozes);
// Entries that ended before now, or that cannot be read, are left out; so is all of an
// unreadable blob.
[[nodiscard]] QHash<QUuid, Snooze> decodeSnoozes(const QByteArray& blob, const QDateTime& now);

} // namespace corvane
