/*
 * Builds the fleet's problem list and renders it as text and JSON. fleetProblems walks the enabled
 * servers in order and emits one Problem for each unreachable server, each failed or warning
 * check, or a counts-only summary. It then stable-sorts the list by severity and age. whatFailed
 * condenses one server into a single line from the same helpers. oneLine and cut keep
 * server-supplied text on one visible, bounded line. snoozeText and tomorrowAtNine format and
 * compute snooze times in local time.
 */
#include "monitor/Problems.h"

#include "monitor/SinceText.h"

#include "records/TextControls.h"

#include <QJsonObject>
#include <QLocale>
#include <QStringList>

#include <algorithm>

namespace corvane {

namespace {

constexpr qsizetype lineLimit = 200;
const QString kRequiredSection = QStringLiteral("Required services");
const QString kRequiredPrefix = QStringLiteral("Required: ");

// Server text on one visible line: controls and reordering characters escaped.
QString oneLine(const QString& text)
{
    // Newlines and tabs become spaces before escaping, so they read as word breaks instead of
    // escape sequences; simplified then collapses runs of spaces and trims the ends.
    QString spaced = text;
    spaced.replace(QLatin1Char('\n'), QLatin1Char(' '))
        .replace(QLatin1Char('\t'), QLatin1Char(' '));
    return escapedControls(spaced, ControlRule::escape).simplified();
}

QString cut(QString text, qsizetype limit)
{
    if (text.size() <= limit)
        return text;
    // For a 250-character text with limit 200, the text keeps 200 characters and the ellipsis
    // follows them. If the 200th character is a high surrogate it is dropped, so a pair is never
    // split.
    text.truncate(limit);
    if (text.back().isHighSurrogate())
        text.chop(1);
    return text + QChar(0x2026);
}

QString firstLine(const QString& text)
{
    // Lines that are blank after trimming are skipped; when every line is blank, the result is
    // empty.
    for (const QString& line : withoutCarriageReturns(text).split(QLatin1Char('\n')))
        if (!line.trimmed().isEmpty())
            return oneLine(line);
    return {};
}

// "nginx stopped" for a required service, "var 86% used" for any other check.
QString checkText(const HealthCheck& check)
{
    // A check named "Required: nginx" with detail "Stopped" gives "nginx stopped".
    if (check.section == kRequiredSection && check.name.startsWith(kRequiredPrefix))
        return oneLine(check.name.mid(kRequiredPrefix.size()) + QLatin1Char(' ') +
                       check.detail.toLower());
    if (check.detail.isEmpty())
        return oneLine(check.name);
    // Agents often start the detail with the check's name ("reboot required"): say it once.
    const bool named =
        check.detail.startsWith(check.name, Qt::CaseInsensitive) &&
        (check.detail.size() == check.name.size() || check.detail.at(check.name.size()).isSpace());
    return oneLine(named ? check.detail : check.name + QLatin1Char(' ') + check.detail);
}

QList<const HealthCheck*> badChecks(const HealthReport& report)
{
    QList<const HealthCheck*> bad;
    // All failed checks come first and then all warnings, each group in report order. The pointers
    // point into report.checks and are valid only while that report lives unchanged.
    for (const HealthStatus status : {HealthStatus::fail, HealthStatus::warn})
        for (const HealthCheck& check : report.checks)
            if (check.status == status)
                bad.append(&check);
    return bad;
}

QString severityWord(HealthStatus status)
{
    // Any status other than fail reads as WARNING.
    return status == HealthStatus::fail ? QStringLiteral("CRITICAL") : QStringLiteral("WARNING");
}

} // namespace

QString whatFailed(const ServerResult& result)
{
    // A hint, when set, is preferred over the raw error text.
    if (result.error)
        return cut(result.hint ? oneLine(*result.hint) : firstLine(*result.error), lineLimit);
    if (!result.report)
        return {};
    QStringList parts;
    for (const HealthCheck* check : badChecks(*result.report))
        parts << checkText(*check);
    return cut(parts.join(QStringLiteral(" \u00b7 ")), lineLimit);
}

QList<Problem> fleetProblems(const QList<ServerProfile>& servers,
                             const QHash<QUuid, ServerResult>& results,
                             const QHash<QUuid, Snooze>& snoozes)
{
    QList<Problem> problems;
    for (const ServerProfile& profile : servers) {
        if (!profile.enabled)
            continue;
        const auto found = results.constFind(profile.id);
        // Servers with no result, no completed check, or an ok status add nothing.
        if (found == results.cend() || !found->lastChecked || found->status() == HealthStatus::ok)
            continue;
        const ServerResult& result = *found;
        Problem base;
        base.server = profile.id;
        base.name = profile.name;
        base.since = result.since;
        if (const auto snooze = snoozes.constFind(profile.id); snooze != snoozes.cend())
            base.snooze = *snooze;
        // An unreachable server gives a single fail problem; its kept report, if any, is not
        // listed.
        if (result.error) {
            Problem p = base;
            p.severity = HealthStatus::fail;
            p.what = QStringLiteral("unreachable: ") + cut(firstLine(*result.error), lineLimit);
            problems.append(p);
            continue;
        }
        const QList<const HealthCheck*> bad = badChecks(*result.report);
        for (const HealthCheck* check : bad) {
            Problem p = base;
            p.severity = check->status;
            p.what = cut(checkText(*check), lineLimit);
            // An Alertmanager entry's checks are its alerts, one for one.
            const std::optional<QList<ReportedAlert>>& alerts = result.report->alerts;
            // The check points into report.checks, so subtracting the array start gives its index.
            // Alerts are paired only when both lists are the same length.
            if (alerts && alerts->size() == result.report->checks.size())
                p.alert = alerts->at(check - result.report->checks.constData());
            problems.append(p);
        }
        // A non-ok report without failed or warning checks still appears once, with the report's
        // overall status and its counts.
        if (bad.isEmpty()) {
            // The agent gave counts without naming the checks.
            Problem p = base;
            p.severity = result.report->overall;
            p.what = QStringLiteral("%1 failures, %2 warnings")
                         .arg(result.report->counts.fail)
                         .arg(result.report->counts.warn);
            problems.append(p);
        }
    }
    // The stable sort keeps a server's checks in badChecks order when severity and since are
    // equal. All problems of one server share the same since, so they always tie on it.
    std::stable_sort(problems.begin(), problems.end(), [](const Problem& a, const Problem& b) {
        if (a.severity != b.severity)
            return a.severity > b.severity;
        // Oldest first; a problem without a time goes after those with one.
        if (a.since.has_value() != b.since.has_value())
            return a.since.has_value();
        if (a.since && *a.since != *b.since)
            return *a.since < *b.since;
        return false;
    });
    return problems;
}

QString problemsText(const QList<Problem>& problems, const QDateTime& now)
{
    // An empty list still yields one line ending in a newline, so terminal output is never blank.
    if (problems.isEmpty())
        return QStringLiteral("No problems\n");
    QString text;
    for (const Problem& problem : problems) {
        text += severityWord(problem.severity) + QStringLiteral("  ") + oneLine(problem.name) +
                QStringLiteral(": ") + oneLine(problem.what);
        if (problem.since)
            text +=
                QStringLiteral("  (since %1, %2)")
                    .arg(problem.since->toLocalTime().toString(QStringLiteral("yyyy-MM-dd HH:mm")),
                         heldForText(problem.since->secsTo(now)));
        if (problem.snooze)
            text += QStringLiteral("  [") + snoozeText(*problem.snooze, now) + QLatin1Char(']');
        text += QLatin1Char('\n');
    }
    return text;
}

QJsonArray problemsJson(const QList<Problem>& problems)
{
    QJsonArray array;
    for (const Problem& problem : problems) {
        // snoozedUntil is null when there is no snooze, and "recovered" for a snooze that has no
        // end time.
        QJsonValue until = QJsonValue::Null;
        if (problem.snooze)
            until = problem.snooze->until
                        ? QJsonValue(problem.snooze->until->toUTC().toString(Qt::ISODate))
                        : QJsonValue(QStringLiteral("recovered"));
        // Name and what are written as stored, without the oneLine escaping that problemsText
        // applies.
        array.append(QJsonObject{
            {QStringLiteral("server"), uuidText(problem.server)},
            {QStringLiteral("name"), problem.name},
            {QStringLiteral("severity"), rawText(problem.severity)},
            {QStringLiteral("what"), problem.what},
            {QStringLiteral("since"), problem.since
                                          ? QJsonValue(problem.since->toUTC().toString(Qt::ISODate))
                                          : QJsonValue(QJsonValue::Null)},
            {QStringLiteral("snoozed"), problem.snooze.has_value()},
            {QStringLiteral("snoozedUntil"), until},
        });
    }
    return array;
}

QString snoozeText(const Snooze& snooze, const QDateTime& now)
{
    if (!snooze.until)
        return QStringLiteral("snoozed until it recovers");
    const QDateTime until = snooze.until->toLocalTime();
    const QDate today = now.toLocalTime().date();
    const QString time = until.toString(QStringLiteral("HH:mm"));
    // An end time on now's local date shows only the time, and one on the next day adds
    // "tomorrow". Any other date, including a past one, shows day and month in the C locale.
    if (until.date() == today)
        return QStringLiteral("snoozed until ") + time;
    if (until.date() == today.addDays(1))
        return QStringLiteral("snoozed until tomorrow ") + time;
    return QStringLiteral("snoozed until ") +
           QLocale::c().toString(until, QStringLiteral("d MMM HH:mm"));
}

QDateTime tomorrowAtNine(const QDateTime& now)
{
    // The time is built from the local date plus one day, so it lands at 09:00 local time even
    // across a daylight-saving change.
    return QDateTime(now.toLocalTime().date().addDays(1), QTime(9, 0), Qt::LocalTime);
}

} // namespace corvane
