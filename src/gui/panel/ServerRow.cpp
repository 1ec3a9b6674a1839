/*
 * Builds one server's row widget: a status icon, a name line and a host line each with an optional
 * italic mark, a spinner, an OK count and uptime on the right, and a check mark for the selected
 * server. render() fills it from a profile, an optional result and an optional snooze mark,
 * writing a label only when its text differs and counting its calls in m_renders. The tooltip and
 * the accessible name and description are built from the same texts the row shows.
 */
#include "gui/panel/ServerRow.h"

#include "gui/kit/ViewKit.h"
#include "gui/panel/ElidedLabel.h"
#include "gui/panel/MiniSpinner.h"
#include "gui/panel/PanelTexts.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

namespace corvane {

ServerRow::ServerRow(QWidget* parent) : RowFrame(true, parent)
{
    setObjectName(QStringLiteral("serverRow"));
    auto* holder = new QVBoxLayout(this);
    holder->setContentsMargins(0, 0, 0, 0);
    auto* face = new QWidget;
    face->setObjectName(QStringLiteral("rowFace"));
    holder->addWidget(face);
    auto* row = new QHBoxLayout(face);
    viewkit::setPadding(row, 14, 8, 8);

    const QFont body = textstyles::font(TextStyle::body);
    // The icon is two pixels larger than the body font's symbol side; the check mark uses that
    // side as is.
    m_icon = viewkit::symbol(QString(), std::nullopt, viewkit::symbolSide(body) + 2);
    m_icon->setObjectName(QStringLiteral("rowIcon"));
    row->addWidget(m_icon);

    auto* names = new QVBoxLayout;
    names->setSpacing(2);
    m_name = new ElidedLabel(QString());
    m_name->setFont(body);
    m_name->setObjectName(QStringLiteral("rowName"));
    // A snoozed server's mark sits after its name; the name gives way to it.
    auto* nameLine = new QHBoxLayout;
    nameLine->setSpacing(6);
    // The name keeps its natural width with stretch 0, so the snooze mark follows right after it
    // and the trailing stretch takes the rest of the line.
    nameLine->addWidget(m_name, 0);
    QFont snoozeFont = textstyles::font(TextStyle::caption2);
    snoozeFont.setItalic(true);
    m_snoozeMark = viewkit::text(QString(), snoozeFont, ColorRole::secondary);
    m_snoozeMark->setObjectName(QStringLiteral("rowSnoozeMark"));
    m_snoozeMark->hide();
    nameLine->addWidget(m_snoozeMark, 0);
    nameLine->addStretch(1);
    names->addLayout(nameLine);
    m_host = new ElidedLabel(QString());
    m_host->setFont(textstyles::font(TextStyle::caption2));
    viewkit::setTextColor(m_host, ColorRole::secondary);
    m_host->setObjectName(QStringLiteral("rowHost"));
    // The mark of an old report sits beside the host, so a marked row keeps its height.
    auto* hostLine = new QHBoxLayout;
    hostLine->setSpacing(6);
    hostLine->addWidget(m_host, 0);
    QFont markFont = textstyles::font(TextStyle::caption2);
    markFont.setItalic(true);
    m_staleMark = viewkit::text(QString(), markFont, ColorRole::secondary);
    m_staleMark->setObjectName(QStringLiteral("rowStaleMark"));
    m_staleMark->hide();
    hostLine->addWidget(m_staleMark, 0);
    hostLine->addStretch(1);
    names->addLayout(hostLine);
    // The names take what is left; the trailing block and the check mark keep their width.
    row->addLayout(names, 1);

    m_spinner = new MiniSpinner;
    m_spinner->setObjectName(QStringLiteral("rowSpinner"));
    row->addWidget(m_spinner);
    auto* trailing = new QVBoxLayout;
    trailing->setSpacing(2);
    m_okCount = viewkit::text(QString(), TextStyle::caption2, ColorRole::secondary);
    m_okCount->setObjectName(QStringLiteral("rowOkCount"));
    trailing->addWidget(m_okCount, 0, Qt::AlignRight);
    m_uptime = viewkit::text(QString(), TextStyle::caption2, ColorRole::secondary);
    m_uptime->setObjectName(QStringLiteral("rowUptime"));
    trailing->addWidget(m_uptime, 0, Qt::AlignRight);
    row->addLayout(trailing);
    m_checkmark =
        viewkit::symbol(QStringLiteral("checkmark"), std::nullopt, viewkit::symbolSide(body));
    m_checkmark->setObjectName(QStringLiteral("rowCheckmark"));
    row->addWidget(m_checkmark);
}

void ServerRow::render(const ServerProfile& profile, const std::optional<ServerResult>& result,
                       bool selected, qint64 intervalMinutes, const QDateTime& now,
                       const std::optional<QString>& snoozeMark)
{
    // Counted on every call, including calls that change nothing.
    ++m_renders;
    viewkit::setSymbol(m_icon, texts::rowSymbol(result), texts::rowColor(profile, result));

    // The font is replaced only when the boldness differs, so an unchanged selection sets no new
    // font.
    if (m_name->font().bold() != selected) {
        QFont font = m_name->font();
        font.setBold(selected);
        m_name->setFont(font);
    }
    m_name->setFullText(visibleText(profile.name));
    m_host->setFullText(visibleText(profile.host));

    const bool refreshing = result && result->refreshing;
    // While refreshing, the counts are hidden even if an old report is kept, and the spinner shows
    // in their place.
    const bool counts = !refreshing && result && result->report;
    const std::optional<QString> uptime =
        counts ? texts::rowUptimeText(*result->report) : std::nullopt;
    if (counts) {
        const QString ok = texts::okCountText(*result->report);
        // When counts is false the labels keep their old texts and are only hidden.
        if (m_okCount->text() != ok)
            m_okCount->setText(ok);
    }
    if (uptime && m_uptime->text() != *uptime)
        m_uptime->setText(*uptime);
    m_spinner->setVisible(refreshing);
    m_okCount->setVisible(counts);
    m_uptime->setVisible(uptime.has_value());
    m_checkmark->setVisible(selected);

    // A mark only: the icon, the colours and the counts stay those of the kept report.
    const std::optional<QString> mark = texts::rowStaleMark(result, intervalMinutes, now);
    if (mark && m_staleMark->text() != *mark)
        m_staleMark->setText(*mark);
    m_staleMark->setVisible(mark.has_value());
    if (snoozeMark && m_snoozeMark->text() != *snoozeMark)
        m_snoozeMark->setText(*snoozeMark);
    m_snoozeMark->setVisible(snoozeMark.has_value());
    const QString checked = texts::lastCheckedLine(result, now);
    // The tooltip lists the last check, then the since line and the snooze mark when present; with
    // a since line and no snooze mark it has two lines.
    QString tip = checked;
    if (const std::optional<QString> since = texts::sinceLine(result, now))
        tip += QLatin1Char('\n') + *since;
    if (snoozeMark)
        tip += QLatin1Char('\n') + *snoozeMark;
    if (toolTip() != tip)
        setToolTip(tip);

    // For instance the name, the status title and, when snoozed, the snooze mark, joined by
    // commas.
    QString accessible = profile.name + QStringLiteral(", ") + texts::serverStatusTitle(result);
    if (snoozeMark)
        accessible += QStringLiteral(", ") + *snoozeMark;
    if (accessibleName() != accessible)
        setAccessibleName(accessible);
    // With a stale mark the description reads the mark, a period and then the last-checked line;
    // otherwise it is the last-checked line alone.
    const QString described = mark ? *mark + QStringLiteral(". ") + checked : checked;
    if (accessibleDescription() != described)
        setAccessibleDescription(described);
}

} // namespace corvane
