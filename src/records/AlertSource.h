#pragma once

#include "records/Result.h"
#include "records/ServerProfile.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <QUuid>

namespace corvane {

// An Alertmanager whose active alerts make one entry of the fleet. Its bearer token is never
// part of it: tokens are kept apart from the settings (see BearerTokens).
struct AlertSource
{
    QUuid id = QUuid::createUuid();
    QString name = QStringLiteral("Alertmanager");
    QString url;
    bool enabled = true;

    friend bool operator==(const AlertSource&, const AlertSource&) = default;
};

// The monitor holds every entry as a profile; an Alertmanager's URL goes in its host.
[[nodiscard]] ServerProfile profileOf(const AlertSource& source);
[[nodiscard]] AlertSource alertSourceOf(const ServerProfile& profile);

// Compact JSON array of entries, all four keys each.
[[nodiscard]] QByteArray encodeAlertSources(const QList<AlertSource>& sources);
// One unreadable element makes the whole list unreadable.
[[nodiscard]] Result<QList<AlertSource>> decodeAlertSources(const QByteArray& bytes);
// The same decoding, with the failure in words a person reads: which entry, counted from 1,
// and what is wrong with it ("Alertmanager 2: url is missing").
[[nodiscard]] Result<QList<AlertSource>> decodeAlertSourcesForUser(const QByteArray& bytes);

} // namespace corvane
