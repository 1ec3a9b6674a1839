/*
 * Checks the two validators of a server profile against the same inputs. formProblems judges the
 * whole profile as the edit form does, and sshProblems judges the host, user, port and command
 * handed to the runner. Each row puts one value into an otherwise valid profile and names the
 * problem kind each validator must report, or none. Problems are compared as "field kind" strings
 * so a mismatch prints readably. A last test checks that several problems come back in field
 * order.
 */
#include "probe/ProfileValidation.h"

#include <QTest>

using namespace corvane;

namespace {

// Short labels for the printed problem list. "command" labels remoteCommand, matching the rows'
// field column.
const char* fieldName(ProfileField field)
{
    switch (field) {
    case ProfileField::name:
        return "name";
    case ProfileField::host:
        return "host";
    case ProfileField::user:
        return "user";
    case ProfileField::port:
        return "port";
    case ProfileField::remoteCommand:
        return "command";
    }
    // Reached only for a value outside the enum's listed members.
    return "?";
}

const char* kindName(ProblemKind kind)
{
    switch (kind) {
    case ProblemKind::empty:
        return "empty";
    case ProblemKind::leadingDash:
        return "leadingDash";
    case ProblemKind::badCharacters:
        return "badCharacters";
    case ProblemKind::notAPort:
        return "notAPort";
    }
    return "?";
}

// Turns problems into "field kind" strings, kept in the order the validator returned them, so
// QCOMPARE prints the whole list on a mismatch.
QStringList described(const QList<ProfileProblem>& problems)
{
    QStringList out;
    for (const ProfileProblem& problem : problems)
        out.append(QStringLiteral("%1 %2").arg(QLatin1String(fieldName(problem.field)),
                                               QLatin1String(kindName(problem.kind))));
    return out;
}

} // namespace

// The form's rules and the runner's side by side: the same value, trimmed by the form and taken
// as it is by the runner.
class ProfileValidationTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void bothRuleSets_data();
    void bothRuleSets();
    void problemsComeInFieldOrder();
};

void ProfileValidationTest::bothRuleSets_data()
{
    QTest::addColumn<QString>("field");
    QTest::addColumn<QString>("value");
    QTest::addColumn<QString>("form"); // the kind the form finds, empty for none
    QTest::addColumn<QString>("ssh");  // the kind the runner finds, empty for none

    // A valid value must give no problem from either validator.
    QTest::newRow("all fine") << "host"
                              << "web-1.example.org"
                              << ""
                              << "";
    // Where they agree.
    QTest::newRow("empty host") << "host"
                                << ""
                                << "empty"
                                << "empty";
    QTest::newRow("empty user") << "user"
                                << ""
                                << "empty"
                                << "empty";
    // Both validators reject these ports: empty, outside 1 to 65535, blanks or a line break on
    // either side, a decimal point, hex, and a minus sign. The port is therefore never trimmed by
    // either one.
    for (const char* port : {"", "0", "65536", "22 ", " 22", "22\n", "22.0", "0x16", "-22"})
        QTest::addRow("port '%s'", port) << "port" << port << "notAPort"
                                         << "notAPort";
    // Both validators accept these ports: the range ends 1 and 65535, a leading plus, and leading
    // zeros.
    for (const char* port : {"1", "+22", "0022", "65535"})
        QTest::addRow("port '%s'", port) << "port" << port << ""
                                         << "";
    QTest::newRow("empty command") << "command"
                                   << ""
                                   << "empty"
                                   << "empty";
    // An all-whitespace command counts as empty to both validators.
    QTest::newRow("blank command") << "command"
                                   << " \t "
                                   << "empty"
                                   << "empty";
    QTest::newRow("command read as an option") << "command"
                                               << "-oProxyCommand=sh"
                                               << "leadingDash"
                                               << "leadingDash";
    // Leading whitespace, even a line break, does not hide a leading dash from either validator.
    QTest::newRow("option behind a line break") << "command"
                                                << "\n -oProxyCommand=sh"
                                                << "leadingDash"
                                                << "leadingDash";
    // Blanks around a command are allowed by both validators.
    QTest::newRow("command with blanks around") << "command"
                                                << "  check  "
                                                << ""
                                                << "";
    // Where trimming, or the runner's stricter names, make them differ.
    QTest::newRow("blank host") << "host"
                                << "  "
                                << "empty"
                                << "badCharacters";
    // The form's trimming treats U+00A0 as whitespace, so the form finds the host empty, while the
    // runner rejects the character itself.
    QTest::newRow("no-break space for a host") << "host"
                                               << "\u00a0"
                                               << "empty"
                                               << "badCharacters";
    // A tab alone is empty after the form trims it, but the runner rejects it as a character.
    QTest::newRow("tab for a user") << "user"
                                    << "\t"
                                    << "empty"
                                    << "badCharacters";
    // The form trims " web-1 " to a valid host, while the runner counts the blanks as part of the
    // name.
    QTest::newRow("host with blanks around") << "host"
                                             << " web-1 "
                                             << ""
                                             << "badCharacters";
    // A leading dash in host or user is caught only by the runner; the form accepts it.
    QTest::newRow("host read as an option") << "host"
                                            << "-oProxyCommand=sh"
                                            << ""
                                            << "leadingDash";
    QTest::newRow("user read as an option") << "user"
                                            << "-l"
                                            << ""
                                            << "leadingDash";
    // The runner rejects an @ in the host; the user has its own field.
    QTest::newRow("user@host in the host") << "host"
                                           << "ops@web-1"
                                           << ""
                                           << "badCharacters";
    QTest::newRow("quote in the user") << "user"
                                       << "o'ps"
                                       << ""
                                       << "badCharacters";
    // The runner refuses even a dot in a user name, which the form allows.
    QTest::newRow("dot in the user") << "user"
                                     << "o.ps"
                                     << ""
                                     << "badCharacters";
    // A lone line break is content to the form, nothing to the runner.
    QTest::newRow("line break for a command") << "command"
                                              << "\n"
                                              << ""
                                              << "empty";
    // Only the form asks for a name; ssh never sees it.
    QTest::newRow("blank name") << "name"
                                << " \t"
                                << "empty"
                                << "";
}

// Starts from a profile both validators accept and replaces one field with the row's value. Each
// validator must then report either nothing or exactly the row's kind for that field.
void ProfileValidationTest::bothRuleSets()
{
    QFETCH(QString, field);
    QFETCH(QString, value);
    QFETCH(QString, form);
    QFETCH(QString, ssh);

    ServerProfile profile;
    profile.name = QStringLiteral("web");
    profile.host = QStringLiteral("web-1");
    profile.user = QStringLiteral("ops");
    profile.port = QStringLiteral("22");
    profile.remoteCommand = QStringLiteral("/usr/local/bin/check");
    // Maps the row's field name to a pointer to member. Any name other than name, host, user or
    // port, "command" included, selects remoteCommand.
    QString ServerProfile::*member = field == QLatin1String("name")   ? &ServerProfile::name
                                     : field == QLatin1String("host") ? &ServerProfile::host
                                     : field == QLatin1String("user") ? &ServerProfile::user
                                     : field == QLatin1String("port")
                                         ? &ServerProfile::port
                                         : &ServerProfile::remoteCommand;
    profile.*member = value;

    // An empty kind expects an empty list, so a problem reported on any other field also fails the
    // row.
    const auto expected = [&](const QString& kind) {
        return kind.isEmpty() ? QStringList() : QStringList{field + QLatin1Char(' ') + kind};
    };
    // The form gets the whole profile, while the runner's check gets only the four fields ssh uses
    // and never the name.
    QCOMPARE(described(formProblems(profile)), expected(form));
    QCOMPARE(
        described(sshProblems(profile.host, profile.user, profile.port, profile.remoteCommand)),
        expected(ssh));
}

// With several bad fields at once, each validator must report one problem per field, in the order
// name, host, user, port, command.
void ProfileValidationTest::problemsComeInFieldOrder()
{
    // Host and user are left at their defaults, which the form reports as empty; name is cleared
    // explicitly.
    ServerProfile blank;
    blank.name.clear();
    blank.port = QStringLiteral("0");
    blank.remoteCommand = QStringLiteral("-x");
    QCOMPARE(described(formProblems(blank)), QStringList({"name empty", "host empty", "user empty",
                                                          "port notAPort", "command leadingDash"}));
    // sshProblems gets raw strings here: a blank inside the host, a user that starts with a dash,
    // an empty port and a blank command.
    QCOMPARE(
        described(sshProblems(QStringLiteral("a b"), QStringLiteral("-u"), QStringLiteral(""),
                              QStringLiteral(" "))),
        QStringList({"host badCharacters", "user leadingDash", "port notAPort", "command empty"}));
}

QTEST_GUILESS_MAIN(ProfileValidationTest)
#include "ProfileValidationTest.moc"
