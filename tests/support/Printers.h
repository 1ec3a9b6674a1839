/*
 * Lets QTest data columns carry these record types and gives QCOMPARE readable failure text for
 * them. The overloads sit in namespace corvane so that argument-dependent lookup finds them.
 */
#pragma once

// How test failures print the records: a record as its stored or wire form, which is what a
// reader can compare, and the small values as their words.

#include "records/HealthReport.h"
#include "records/HealthReportJson.h"
#include "records/ServerProfile.h"

#include <QJsonDocument>
#include <QList>
#include <QMetaType>
#include <QStringList>
#include <QTest>

Q_DECLARE_METATYPE(corvane::HealthReport)
Q_DECLARE_METATYPE(corvane::HealthStatus)
Q_DECLARE_METATYPE(corvane::HealthCounts)
Q_DECLARE_METATYPE(corvane::DiscoveredService)
Q_DECLARE_METATYPE(corvane::ServerProfile)
Q_DECLARE_METATYPE(QList<corvane::ServerProfile>)

namespace corvane {

inline char* toString(const HealthReport& report)
{
    // QTest::toString returns a new[] buffer that QTest frees after printing it.
    return QTest::toString(QString::fromUtf8(
        QJsonDocument(encodeHealthReport(report)).toJson(QJsonDocument::Compact)));
}

inline char* toString(const ServerProfile& profile)
{
    // Wrapped in a one-element list, so a single profile prints in the same stored form as a list.
    return QTest::toString(QString::fromUtf8(encodeServerProfiles({profile})));
}

inline char* toString(const QList<ServerProfile>& profiles)
{
    return QTest::toString(QString::fromUtf8(encodeServerProfiles(profiles)));
}

inline char* toString(const HealthCounts& counts)
{
    return QTest::toString(
        QStringLiteral("ok %1, warn %2, fail %3").arg(counts.ok).arg(counts.warn).arg(counts.fail));
}

inline char* toString(const HealthStatus& status)
{
    return QTest::toString(rawText(status));
}

inline char* toString(const QList<DiscoveredService>& services)
{
    QStringList entries;
    for (const DiscoveredService& service : services)
        entries << QStringLiteral("%1 %2 \"%3\"").arg(service.name, service.state, service.detail);
    // Each service prints as its name, its state and its quoted detail, with entries joined by
    // semicolons.
    return QTest::toString(entries.join(QStringLiteral("; ")));
}

} // namespace corvane
