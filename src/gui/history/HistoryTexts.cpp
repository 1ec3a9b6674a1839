/*
 * Turns history query results into the History window's strings and its CSV export. The range
 * functions map the chooser's enum to labels and lengths. The availability, event and state texts
 * format single records for the view. csvCell and historyCsv build the clipboard export from one
 * snapshot, events first and then availability per server. The view and the CSV both format
 * percentages through percentText, so they round alike.
 */
#include "gui/history/HistoryTexts.h"

#include "gui/kit/Presentation.h"
#include "monitor/SinceText.h"

#include <QCoreApplication>
#include <QLocale>

namespace corvane::texts {

QList<HistoryRange> historyRanges()
{
    return {HistoryRange::day, HistoryRange::week, HistoryRange::month};
}

QString historyRangeText(HistoryRange range)
{
    switch (range) {
    case HistoryRange::day:
        return QCoreApplication::translate("HistoryTexts", "Last 24 Hours");
    case HistoryRange::week:
        return QCoreApplication::translate("HistoryTexts", "Last 7 Days");
    case HistoryRange::month:
        return QCoreApplication::translate("HistoryTexts", "Last 30 Days");
    }
    // Reached only for a value outside the enum, which gets an empty label.
    return {};
}

qint64 historyRangeSeconds(HistoryRange range)
{
    switch (range) {
    case HistoryRange::day:
        return 24 * 3600;
    case HistoryRange::week:
        return 7 * 24 * 3600;
    case HistoryRange::month:
        return 30 * 24 * 3600;
    }
    // A value outside the enum falls back to one day.
    return 24 * 3600;
}

namespace {

QString percentText(double ratio)
{
    // Never rounds a server that failed at all up to a clean 100.
    const double percent = ratio * 100.0;
    // Below 100, the value is capped at 99.99 before two-decimal formatting, so a ratio of 0.99999
    // prints 99.99, not 100.00. At 100 or above, exactly 100 shows.
    const double shown = percent < 100.0 ? std::min(percent, 99.99) : 100.0;
    return QString::number(shown, 'f', 2);
}

} // namespace

QString availabilityText(std::optional<double> ratio)
{
    if (!ratio)
        return QString::fromUtf8("—");
    return percentText(*ratio) + QCoreApplication::translate("HistoryTexts", " %");
}

QString availabilityDetailText(const ServerAvailability& server)
{
    if (!server.ratio())
        return QCoreApplication::translate("HistoryTexts", "Nothing observed in this range");
    // Both durations are passed as whole seconds, truncated from milliseconds.
    return QCoreApplication::translate("HistoryTexts",
                                       "Available %1 of the time observed (%2 of %3)")
        .arg(availabilityText(server.ratio()), heldForText(server.observedMs / 1000),
             heldForText(server.rangeMs / 1000));
}

QString problemCountText(qint64 problems)
{
    if (problems == 0)
        return QCoreApplication::translate("HistoryTexts", "No problems");
    if (problems == 1)
        return QCoreApplication::translate("HistoryTexts", "1 problem");
    return QCoreApplication::translate("HistoryTexts", "%1 problems").arg(problems);
}

namespace {

QString localStamp(const QDateTime& time)
{
    // Local time to the minute; the CSV uses isoTime in UTC instead.
    return time.toLocalTime().toString(QStringLiteral("yyyy-MM-dd HH:mm"));
}

} // namespace

QString eventTimeText(const HistoryEvent& event)
{
    return localStamp(event.at);
}

QString historySpanText(const QDateTime& from, const QDateTime& to)
{
    return QCoreApplication::translate("HistoryTexts", "%1 to %2")
        .arg(localStamp(from), localStamp(to));
}

QString eventChangeText(const HistoryEvent& event)
{
    // An event with no earlier status shows only the new one.
    if (!event.from)
        return title(event.status);
    return QCoreApplication::translate("HistoryTexts", "%1 → %2")
        .arg(title(*event.from), title(event.status));
}

QString eventWhatText(const HistoryEvent& event)
{
    // An error takes priority; otherwise the problems are joined with commas, and an empty list
    // gives an empty text.
    if (!event.error.isEmpty())
        return event.error;
    return event.problems.join(QStringLiteral(", "));
}

QString historyLegendText(std::optional<HealthStatus> status)
{
    if (!status)
        return unknownTitle() +
               QCoreApplication::translate("HistoryTexts", ": not running or not checked");
    return title(*status);
}

QString historyStateText(const HistorySnapshot& snapshot, bool recording)
{
    // Checked in order: a read error hides every other state. Recording being off comes before
    // emptiness, so an empty history while off points to the setting rather than to the next
    // refresh.
    if (!snapshot.error.isEmpty())
        return QCoreApplication::translate(
                   "HistoryTexts",
                   "The history cannot be read: %1. Check that the file is readable; "
                   "if it is damaged, quit Corvane Monitor and move it away, and a "
                   "new one is started.")
            .arg(snapshot.error);
    if (!recording)
        return QCoreApplication::translate(
            "HistoryTexts", "History is off: it is kept for 0 days, so nothing new is "
                            "recorded. Choose the days to keep in Settings (\"Keep history "
                            "for\"); what was kept before is shown below.");
    // No file and a file with no server in range both read as no history yet.
    if (!snapshot.exists || snapshot.servers.isEmpty())
        return QCoreApplication::translate(
            "HistoryTexts", "No history yet. Each refresh of a server adds to it; come back "
                            "after the next one.");
    return {};
}

QString csvCell(const QString& text)
{
    QString cell = text;
    // The apostrophe goes in before quoting, so =1,2 becomes '=1,2 and then, since it holds a
    // comma, "'=1,2".
    if (!cell.isEmpty() && QStringLiteral("=+-@").contains(cell.front()))
        cell.prepend(QLatin1Char('\''));
    if (cell.contains(QLatin1Char(',')) || cell.contains(QLatin1Char('"')) ||
        cell.contains(QLatin1Char('\n')) || cell.contains(QLatin1Char('\r'))) {
        // Inner quotes are doubled: a"b becomes "a""b".
        cell.replace(QLatin1Char('"'), QStringLiteral("\"\""));
        cell = QLatin1Char('"') + cell + QLatin1Char('"');
    }
    return cell;
}

namespace {

QString csvRow(const QStringList& cells)
{
    QStringList quoted;
    quoted.reserve(cells.size());
    for (const QString& cell : cells)
        quoted.append(csvCell(cell));
    // Every row, the last one included, ends in a line feed.
    return quoted.join(QLatin1Char(',')) + QLatin1Char('\n');
}

QString isoTime(const QDateTime& time)
{
    // UTC in ISO 8601, so the export's times do not depend on the reader's time zone.
    return time.toUTC().toString(Qt::ISODate);
}

} // namespace

QString historyCsv(const HistorySnapshot& snapshot)
{
    QString csv = csvRow({QStringLiteral("time (UTC)"), QStringLiteral("server"),
                          QStringLiteral("from"), QStringLiteral("to"), QStringLiteral("what")});
    for (const HistoryEvent& event : snapshot.events)
        csv += csvRow({isoTime(event.at), event.name, event.from ? title(*event.from) : QString(),
                       title(event.status), eventWhatText(event)});
    // The extra line feed leaves one blank line between the events table and the availability
    // table.
    csv += QLatin1Char('\n');
    csv += csvRow({QStringLiteral("server"), QStringLiteral("availability %"),
                   QStringLiteral("observed seconds"), QStringLiteral("range seconds"),
                   QStringLiteral("problems")});
    for (const ServerAvailability& server : snapshot.servers) {
        const std::optional<double> ratio = server.ratio();
        // A server with nothing observed gets an empty availability cell rather than the dash.
        // Both durations are whole seconds, truncated from milliseconds.
        csv += csvRow({server.name, ratio ? percentText(*ratio) : QString(),
                       QString::number(server.observedMs / 1000),
                       QString::number(server.rangeMs / 1000), QString::number(server.problems)});
    }
    return csv;
}

} // namespace corvane::texts
