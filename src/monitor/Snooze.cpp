/*
 * Stores snoozes as one compact JSON object keyed by profile id and reads them back, dropping what
 * cannot be used. An open-ended snooze is written as "recovered", a timed one as its end time in
 * UTC.
 */
#include "monitor/Snooze.h"

#include "records/ServerProfile.h"

#include <QJsonDocument>
#include <QJsonObject>

namespace corvane {

namespace {

const QString kRecovered = QStringLiteral("recovered");

} // namespace

QByteArray encodeSnoozes(const QHash<QUuid, Snooze>& snoozes)
{
    QJsonObject object;
    for (auto it = snoozes.cbegin(); it != snoozes.cend(); ++it)
        object.insert(uuidText(it.key()),
                      it->until ? it->until->toUTC().toString(Qt::ISODate) : kRecovered);
    return QJsonDocument(object).toJson(QJsonDocument::Compact);
}

QHash<QUuid, Snooze> decodeSnoozes(const QByteArray& blob, const QDateTime& now)
{
    QHash<QUuid, Snooze> snoozes;
    // A blob that does not parse gives an empty object here, so nothing is read.
    const QJsonDocument document = QJsonDocument::fromJson(blob);
    const QJsonObject object = document.object();
    for (auto it = object.constBegin(); it != object.constEnd(); ++it) {
        const QUuid id = QUuid::fromString(it.key());
        // Keys that are not uuids and values that are not strings are skipped.
        if (id.isNull() || !it.value().isString())
            continue;
        const QString value = it.value().toString();
        if (value == kRecovered) {
            snoozes.insert(id, Snooze{});
            continue;
        }
        const QDateTime until = QDateTime::fromString(value, Qt::ISODate);
        // An end time at or before now has lapsed and is dropped; kept ones are held in UTC, as
        // encodeSnoozes writes them.
        if (until.isValid() && until > now)
            snoozes.insert(id, Snooze{until.toUTC()});
    }
    return snoozes;
}

} // namespace corvane
