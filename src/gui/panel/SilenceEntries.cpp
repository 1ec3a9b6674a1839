/*
 * Builds the menu entries that silence one alert or end the silences muting it, along with the
 * translated texts they show. alertSilenceEntries makes a "Silence…" entry holding one child per
 * length, then one "Expire" entry per silence id. Each action captures the AlertSilencer pointer,
 * entry id and alert data by value, so it can run after the menu is built. entrySilenceEntries
 * applies this to the alerts of an Alertmanager entry's report, after an entry with no text or
 * action.
 */
#include "gui/panel/SilenceEntries.h"

#include "gui/kit/Presentation.h"
#include "monitor/ServerMonitor.h"

#include <QCoreApplication>

namespace corvane {

namespace texts {

namespace {

QString alertLabel(const ReportedAlert& alert)
{
    // Both parts go through visibleText; with no instance the label is just the name, else "name
    // (instance)".
    const QString name = visibleText(alert.name);
    return alert.instance.isEmpty()
               ? name
               : QStringLiteral("%1 (%2)").arg(name, visibleText(alert.instance));
}

} // namespace

QString silenceMenuTitle(const ReportedAlert& alert)
{
    // QChar(0x2026) is the one-character ellipsis "…" that ends the title.
    return QCoreApplication::translate("SilenceEntries", "Silence ") + alertLabel(alert) +
           QChar(0x2026);
}

QString silenceLengthText(SilenceLength length)
{
    switch (length) {
    case SilenceLength::oneHour:
        return QCoreApplication::translate("SilenceEntries", "1 hour");
    case SilenceLength::fourHours:
        return QCoreApplication::translate("SilenceEntries", "4 hours");
    // Breaks out so that the text after the switch serves this case, and any value outside the
    // enum as well.
    case SilenceLength::tomorrowMorning:
        break;
    }
    return QCoreApplication::translate("SilenceEntries", "until tomorrow 09:00");
}

QString expireSilenceText(const ReportedAlert& alert, bool named)
{
    const QString text = QCoreApplication::translate("SilenceEntries", "Expire silence");
    return named ? text + QCoreApplication::translate("SilenceEntries", " of ") + alertLabel(alert)
                 : text;
}

} // namespace texts

QList<MenuEntry> alertSilenceEntries(ServerMonitor& monitor, const QUuid& entry,
                                     const ReportedAlert& alert, bool named)
{
    QList<MenuEntry> entries;
    // An alert without labels gets no entries at all, not even "Expire" items for its silences.
    if (alert.labels.isEmpty())
        return entries;
    // Held as a pointer so that each action's lambda can copy it.
    AlertSilencer* silencer = &monitor.silences();
    MenuEntry silence{texts::silenceMenuTitle(alert), {}, {}};
    // One child per length from silenceLengths(), in that order; each lambda keeps its own copy of
    // the alert and the length.
    for (const SilenceLength length : silenceLengths())
        silence.entries.push_back(
            {texts::silenceLengthText(length),
             [silencer, entry, alert, length] { silencer->silence(entry, alert, length); }});
    entries.append(silence);
    // One entry per id, each expiring only that silence.
    for (const QString& id : alert.silencedBy) {
        QString text = texts::expireSilenceText(alert, named);
        // Muted by several silences: each is ended on its own.
        if (alert.silencedBy.size() > 1)
            text += QStringLiteral(" ") + visibleText(id.left(8));
        // The id is captured by value, since the loop variable ends with the iteration.
        entries.append({text, [silencer, entry, id] { silencer->expire(entry, id); }, {}});
    }
    return entries;
}

QList<MenuEntry> entrySilenceEntries(ServerMonitor& monitor, const ServerProfile& profile,
                                     const std::optional<ServerResult>& result)
{
    if (profile.kind != SourceKind::alertmanager || !result || !result->report ||
        !result->report->alerts || result->report->alerts->isEmpty())
        return {};
    // The leading entry has empty text, no action and no children.
    QList<MenuEntry> entries{{QString(), {}, {}}};
    const QList<ReportedAlert>& alerts = *result->report->alerts;
    // Stops at maxSilenceMenuAlerts: with 20 alerts listed, only the first 12 in the list's order
    // get entries.
    for (qsizetype i = 0; i < alerts.size() && i < maxSilenceMenuAlerts; ++i)
        entries += alertSilenceEntries(monitor, profile.id, alerts.at(i), true);
    return entries;
}

} // namespace corvane
