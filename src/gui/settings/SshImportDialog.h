#pragma once

#include "platform/SshConfigQuery.h"
#include "records/ServerProfile.h"

#include <QDialog>
#include <QList>
#include <QStringList>

class QCheckBox;
class QLabel;
class QPushButton;

namespace corvane {

// A profile for a Host alias with what ssh -G gives for it: its user and port, and its key file
// where the configuration names one.
[[nodiscard]] ServerProfile importedProfile(const QString& alias,
                                            const SshConfiguredOptions& options);

// The Host aliases of ~/.ssh/config that no profile uses yet, each with a check box; Import
// asks ssh for each checked one and hands over one profile per alias it answered for.
class SshImportDialog : public QDialog
{
    Q_OBJECT

public:
    SshImportDialog(const QStringList& aliases, QString sshProgram, QWidget* parent = nullptr);

    [[nodiscard]] QList<QCheckBox*> boxes() const { return m_boxes; }

Q_SIGNALS:
    // In the order the aliases were offered.
    void imported(const QList<ServerProfile>& profiles);

private:
    void startImport();
    void answered();

    QString m_program;
    QList<QCheckBox*> m_boxes;
    QPushButton* m_import = nullptr;
    QLabel* m_status = nullptr;
    QStringList m_asked;
    QList<std::optional<SshConfiguredOptions>> m_answers;
    int m_waiting = 0;
};

} // namespace corvane
