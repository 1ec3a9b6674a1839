#pragma once

#include "records/Result.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>
#include <QUuid>

#include <optional>

namespace corvane {

// Where a profile's health comes from. Only ssh profiles go into the stored server list; the
// other kinds are kept under keys of their own and take this kind when read back.
enum class SourceKind
{
    ssh,
    alertmanager // host holds the Alertmanager's base URL
};

struct ServerProfile
{
    QUuid id = QUuid::createUuid();
    QString name = QStringLiteral("New Server");
    QString host;
    QString user;
    QString port = QStringLiteral("22");
    QString keyFile;
    QString remoteCommand = QStringLiteral("/usr/local/bin/corvane-monitor-health-json");
    bool enabled = true;
    QStringList requiredServices;
    bool discoverServices = true;
    SourceKind kind = SourceKind::ssh;

    friend bool operator==(const ServerProfile&, const ServerProfile&) = default;
};

// The 36-character upper-case form used in the store and everywhere an id is shown as text.
[[nodiscard]] QString uuidText(const QUuid& id);
// Accepts only the canonical 8-4-4-4-12 form (either case). The nil UUID is a valid id.
[[nodiscard]] std::optional<QUuid> parseUuid(const QString& text);

// Compact JSON array of profiles, all ten keys each.
[[nodiscard]] QByteArray encodeServerProfiles(const QList<ServerProfile>& profiles);
// One unreadable element makes the whole list unreadable.
[[nodiscard]] Result<QList<ServerProfile>> decodeServerProfiles(const QByteArray& bytes);
// The same decoding, with the failure in words a person reads: which server, counted from 1,
// and what is wrong with it ("server 3: id is not a UUID").
[[nodiscard]] Result<QList<ServerProfile>> decodeServerProfilesForUser(const QByteArray& bytes);

} // namespace corvane
