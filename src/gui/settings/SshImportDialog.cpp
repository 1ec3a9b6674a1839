/*
 * Builds server profiles from ssh's resolved options for the Host aliases the user checks, in a
 * dialog with one check box per alias. The constructor lays out the boxes and keeps Import
 * disabled while none is checked. startImport records the checked aliases in m_asked, sizes
 * m_answers to match and starts one SshConfigQuery per alias, and each callback stores its answer
 * at its own index. answered counts m_waiting down and, once the last answer is in, emits imported
 * for the aliases ssh gave a user for; then it either accepts or leaves only the failed aliases
 * checked for another try.
 */
#include "gui/settings/SshImportDialog.h"

#include "gui/kit/Palette.h"
#include "gui/kit/ViewKit.h"

#include <QCheckBox>
#include <QDialogButtonBox>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

namespace corvane {

ServerProfile importedProfile(const QString& alias, const SshConfiguredOptions& options)
{
    ServerProfile profile;
    profile.name = alias;
    profile.host = alias;
    // The profile always hands its user and port to ssh: they must be what ssh would use.
    profile.user = options.resolved.user;
    // An empty resolved port leaves the port a fresh ServerProfile starts with.
    if (!options.resolved.port.isEmpty())
        profile.port = options.resolved.port;
    profile.keyFile = options.keyFile;
    return profile;
}

SshImportDialog::SshImportDialog(const QStringList& aliases, QString sshProgram, QWidget* parent)
    : QDialog(parent), m_program(std::move(sshProgram))
{
    setObjectName(QStringLiteral("sshImport"));
    setWindowTitle(tr("Import from ~/.ssh/config"));
    auto* column = new QVBoxLayout(this);

    // With no aliases no boxes are made, so Import can never be enabled and only Cancel is useful.
    QLabel* intro = viewkit::text(
        aliases.isEmpty() ? tr("~/.ssh/config names no host that is not in the list already.")
                          : tr("Hosts of ~/.ssh/config that are not in the list yet:"),
        TextStyle::body);
    intro->setWordWrap(true);
    column->addWidget(intro);

    auto* area = new QScrollArea;
    area->setWidgetResizable(true);
    area->setFrameShape(QFrame::NoFrame);
    auto* rows = new QWidget;
    auto* rowsLayout = new QVBoxLayout(rows);
    rowsLayout->setContentsMargins(0, 0, 0, 0);
    for (const QString& alias : aliases) {
        auto* box = new QCheckBox(alias);
        box->setObjectName(QStringLiteral("importHost"));
        // The alias is kept as a property and read back from it by startImport and answered, not
        // taken from the box's text.
        box->setProperty("alias", alias);
        box->setAccessibleName(alias);
        rowsLayout->addWidget(box);
        m_boxes.append(box);
    }
    rowsLayout->addStretch(1);
    area->setWidget(rows);
    column->addWidget(area, 1);

    m_status = viewkit::text(QString(), TextStyle::caption, ColorRole::secondary);
    m_status->setObjectName(QStringLiteral("importStatus"));
    m_status->setWordWrap(true);
    m_status->hide();
    column->addWidget(m_status);

    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Cancel);
    m_import = buttons->addButton(tr("Import"), QDialogButtonBox::AcceptRole);
    m_import->setObjectName(QStringLiteral("importButton"));
    // The toggled handler below recomputes this from all boxes, so unchecking the last checked box
    // disables Import again.
    m_import->setEnabled(false);
    column->addWidget(buttons);
    for (QCheckBox* box : std::as_const(m_boxes))
        connect(box, &QCheckBox::toggled, this, [this] {
            m_import->setEnabled(std::any_of(m_boxes.cbegin(), m_boxes.cend(),
                                             [](const QCheckBox* b) { return b->isChecked(); }));
        });
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    // Connected to clicked rather than accepted: the dialog stays open while ssh answers, and only
    // answered calls accept.
    connect(m_import, &QPushButton::clicked, this, &SshImportDialog::startImport);
    resize(420, 360);
}

void SshImportDialog::startImport()
{
    // A second click while queries are still out is ignored, so m_asked and m_answers are not
    // replaced under pending callbacks.
    if (m_waiting > 0)
        return;
    m_asked.clear();
    for (const QCheckBox* box : std::as_const(m_boxes))
        if (box->isChecked())
            m_asked.append(box->property("alias").toString());
    if (m_asked.isEmpty())
        return;
    m_import->setEnabled(false);
    m_status->setText(tr("Asking ssh for the options of each host…"));
    m_status->show();
    // One slot per asked alias; each callback writes its own index i, so the order in which
    // answers arrive does not matter and imported keeps the offered order.
    m_answers = QList<std::optional<SshConfiguredOptions>>(m_asked.size());
    m_waiting = int(m_asked.size());
    for (qsizetype i = 0; i < m_asked.size(); ++i)
        SshConfigQuery::query(m_program, m_asked.at(i), this,
                              [this, i](std::optional<SshConfiguredOptions> options) {
                                  m_answers[i] = std::move(options);
                                  answered();
                              });
}

void SshImportDialog::answered()
{
    // Only the last answer goes on: with three asked, the first two bring m_waiting to 2 and 1 and
    // return, and the third reaches 0.
    if (--m_waiting > 0)
        return;
    QList<ServerProfile> profiles;
    QStringList failed;
    for (qsizetype i = 0; i < m_asked.size(); ++i) {
        const std::optional<SshConfiguredOptions>& options = m_answers.at(i);
        // Without ssh's answer there is no user to give, and a profile without one is refused.
        if (options && !options->resolved.user.isEmpty())
            profiles.append(importedProfile(m_asked.at(i), *options));
        else
            failed.append(m_asked.at(i));
    }
    if (!profiles.isEmpty())
        Q_EMIT imported(profiles);
    if (failed.isEmpty()) {
        accept();
        return;
    }
    // The imported ones are in the list now: they cannot be imported twice.
    for (QCheckBox* box : std::as_const(m_boxes)) {
        const QString alias = box->property("alias").toString();
        box->setChecked(failed.contains(alias));
        // With a and b asked and only a failed: a stays checked and enabled, b is unchecked and
        // disabled, and an unasked c is enabled but unchecked. Checking a fires toggled, which
        // enables Import again for a retry.
        box->setEnabled(!m_asked.contains(alias) || failed.contains(alias));
    }
    m_status->setText(
        tr("ssh could not read the options of: %1").arg(failed.join(QStringLiteral(", "))));
    viewkit::setTextColor(m_status, ColorRole::red);
}

} // namespace corvane
