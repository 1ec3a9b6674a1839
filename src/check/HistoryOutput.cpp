/*
 * Formats a history listing, that is status-change events plus per-server availability, for the
 * command-line check as text or JSON, parses span arguments such as "90m", and reads a listing
 * from a history database file. readHistory fills the listing only when the snapshot read reported
 * no error, so callers check the error first. Times are shown in UTC in both forms, and names and
 * problem text in the text form pass through tableCell.
 */
#include "check/HistoryOutput.h"

#include "check/CheckReport.h"
#include "history/HistoryQuery.h"
#include "monitor/SinceText.h"

#include <QCoreApplication>
#include <QJsonArray>
#include <QRegularExpression>

namespace corvane::check {

namespace {

// A value outside the three enumerators gets an empty label.
QString word(HealthStatus status)
{
    switch (status) {
    case HealthStatus::ok:
        return QCoreApplication::translate("HistoryOutput", "OK");
    case HealthStatus::warn:
        return QCoreApplication::translate("HistoryOutput", "Warning");
    case HealthStatus::fail:
        return QCoreApplication::translate("HistoryOutput", "Critical");
    }
    return {};
}

// Minute precision, in UTC whatever the input's time zone.
QString stamp(const QDateTime& time)
{
    return time.toUTC().toString(QStringLiteral("yyyy-MM-dd HH:mm"));
}

QString iso(const QDateTime& time)
{
    return time.toUTC().toString(Qt::ISODate);
}

} // namespace

std::optional<qint64> parseSpan(const QString& text)
{
    // Exactly one to six digits and one unit letter: no sign, spaces, fractions or combined units,
    // so "90m" gives 5400 and "1h30m" is rejected. The largest input, 999999d, is about 8.6e10
    // seconds and fits in qint64.
    static const QRegularExpression form(QStringLiteral("^([0-9]{1,6})([smhd])$"));
    const QRegularExpressionMatch match = form.match(text);
    if (!match.hasMatch())
        return std::nullopt;
    const qint64 count = match.captured(1).toLongLong();
    switch (match.captured(2).at(0).toLatin1()) {
    case 's':
        return count;
    case 'm':
        return count * 60;
    case 'h':
        return count * 3600;
    // The pattern admits only s, m, h and d, so anything reaching here is days.
    default:
        return count * 86400;
    }
}

QString historyText(const HistoryListing& listing)
{
    QString text = QCoreApplication::translate("HistoryOutput", "Events from %1 to %2 UTC:\n")
                       .arg(stamp(listing.from), stamp(listing.to));
    if (listing.events.isEmpty())
        text += QCoreApplication::translate("HistoryOutput", "  none\n");
    for (const HistoryEvent& event : listing.events) {
        // When the event has an error, that text replaces the problem list as the line's detail.
        QString what =
            event.error.isEmpty() ? event.problems.join(QStringLiteral(", ")) : event.error;
        // The "from -> " prefix appears only when a previous status is known, as in "OK ->
        // Warning".
        text += QStringLiteral("  %1  %2  %3%4")
                    .arg(stamp(event.at), tableCell(event.name),
                         event.from ? word(*event.from) + QStringLiteral(" -> ") : QString(),
                         word(event.status));
        if (!what.isEmpty())
            text += QStringLiteral("  ") + tableCell(what);
        text += QLatin1Char('\n');
    }
    text += QCoreApplication::translate("HistoryOutput",
                                        "Availability (time OK of the time observed):\n");
    if (listing.servers.isEmpty())
        text += QCoreApplication::translate("HistoryOutput", "  none\n");
    for (const ServerAvailability& server : listing.servers) {
        const std::optional<double> ratio = server.ratio();
        // An unknown ratio prints "unknown"; otherwise it prints as a percentage with two
        // decimals, 0.98765 becoming "98.77 %". The plural "s" is dropped only for exactly one
        // problem.
        text += QCoreApplication::translate("HistoryOutput",
                                            "  %1  %2  observed %3 of %4, %5 problem%6\n")
                    .arg(tableCell(server.name),
                         ratio ? QString::number(*ratio * 100.0, 'f', 2) + QStringLiteral(" %")
                               : QCoreApplication::translate("HistoryOutput", "unknown"),
                         heldForText(server.observedMs / 1000), heldForText(server.rangeMs / 1000))
                    .arg(server.problems)
                    .arg(server.problems == 1 ? QString() : QStringLiteral("s"));
    }
    return text;
}

QJsonObject historyJson(const HistoryListing& listing)
{
    QJsonArray events;
    // Ids are upper case without braces; a missing previous status or an empty error becomes JSON
    // null, since a default QJsonValue is null.
    for (const HistoryEvent& event : listing.events)
        events.append(QJsonObject{
            {QStringLiteral("at"), iso(event.at)},
            {QStringLiteral("id"), event.server.toString(QUuid::WithoutBraces).toUpper()},
            {QStringLiteral("name"), event.name},
            {QStringLiteral("from"), event.from ? QJsonValue(rawText(*event.from)) : QJsonValue()},
            {QStringLiteral("status"), rawText(event.status)},
            {QStringLiteral("problems"), QJsonArray::fromStringList(event.problems)},
            {QStringLiteral("error"),
             event.error.isEmpty() ? QJsonValue() : QJsonValue(event.error)},
        });
    QJsonArray servers;
    for (const ServerAvailability& server : listing.servers) {
        const std::optional<double> ratio = server.ratio();
        // Millisecond counts are written as fractional seconds, and availability is null when the
        // ratio is unknown.
        servers.append(QJsonObject{
            {QStringLiteral("id"), server.server.toString(QUuid::WithoutBraces).toUpper()},
            {QStringLiteral("name"), server.name},
            {QStringLiteral("availability"), ratio ? QJsonValue(*ratio) : QJsonValue()},
            {QStringLiteral("observedSeconds"), double(server.observedMs) / 1000.0},
            {QStringLiteral("okSeconds"), double(server.okMs) / 1000.0},
            {QStringLiteral("rangeSeconds"), double(server.rangeMs) / 1000.0},
            {QStringLiteral("checks"), server.checks},
            {QStringLiteral("problems"), server.problems},
        });
    }
    return QJsonObject{
        {QStringLiteral("from"), iso(listing.from)},
        {QStringLiteral("to"), iso(listing.to)},
        {QStringLiteral("events"), events},
        {QStringLiteral("servers"), servers},
    };
}

HistoryRead readHistory(const QString& path, const QDateTime& from, const QDateTime& now)
{
    // Only events and per-server totals are needed here, so the snapshot is read without
    // timelines.
    HistorySnapshot snapshot = readHistorySnapshot(path, from, now, HistoryTimelines::without);
    HistoryRead read;
    read.error = snapshot.error;
    // On a read error the listing stays default-constructed and only the error is meaningful.
    if (read.error.isEmpty())
        read.listing =
            HistoryListing{from, now, std::move(snapshot.events), std::move(snapshot.servers)};
    return read;
}

} // namespace corvane::check
