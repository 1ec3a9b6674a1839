/*
 * Decides which status changes get a desktop notification and words them. notificationBody cleans
 * an error text for display. statusNotification uses it for unreachable servers and builds its own
 * title and counts for reports that left ok.
 */
#include "monitor/StatusNotification.h"

#include "records/TextControls.h"

#include <QCoreApplication>
#include <QStringList>

#include <algorithm>

namespace corvane {

namespace {

// Counted in UTF-16 units, before the ellipsis is added.
constexpr qsizetype bodyLimit = 200;

bool saysSomething(const QString& line)
{
    // A line counts only if it holds a letter or digit; blank lines and runs of symbols are
    // dropped.
    return std::any_of(line.cbegin(), line.cend(), [](QChar c) { return c.isLetterOrNumber(); });
}

} // namespace

QString notificationBody(const QString& text)
{
    QStringList kept;
    for (const QString& line : withoutCarriageReturns(text).split(QLatin1Char('\n')))
        if (saysSomething(line))
            kept << line.trimmed();
    QString body = kept.join(QLatin1Char('\n'));
    if (body.size() <= bodyLimit)
        return body;
    // When a surrogate pair straddles the cut, say an emoji in units 199 and 200, the high half
    // goes too, leaving 199 units plus the ellipsis.
    body.truncate(bodyLimit);
    // Never end on half a surrogate pair.
    if (body.back().isHighSurrogate())
        body.chop(1);
    return body + QChar(0x2026);
}

std::optional<StatusNotification> statusNotification(const QString& name, HealthStatus previous,
                                                     const std::optional<HealthReport>& report,
                                                     const std::optional<QString>& error)
{
    if (error) {
        // No notice when the server was already failing, whether from an error or a failed report.
        if (previous == HealthStatus::fail)
            return std::nullopt;
        return StatusNotification{
            QCoreApplication::translate("StatusNotification", "%1 unreachable").arg(name),
            notificationBody(*error), Notifier::Urgency::critical};
    }
    // A report notifies only on leaving ok, for ok to warning or ok to critical; warning to
    // critical stays silent.
    if (!report || previous != HealthStatus::ok || report->overall == HealthStatus::ok)
        return std::nullopt;
    // The title's wording and the urgency both follow from whether the report failed or only
    // warned.
    const bool critical = report->overall == HealthStatus::fail;
    return StatusNotification{
        (critical ? QCoreApplication::translate("StatusNotification", "%1: Critical")
                  : QCoreApplication::translate("StatusNotification", "%1: Warning"))
            .arg(name),
        QCoreApplication::translate("StatusNotification", "%1 failures, %2 warnings")
            .arg(report->counts.fail)
            .arg(report->counts.warn),
        critical ? Notifier::Urgency::critical : Notifier::Urgency::normal};
}

} // namespace corvane
