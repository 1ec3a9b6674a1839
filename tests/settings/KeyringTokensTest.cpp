#include "gui/app/KeyringTokens.h"

#include <QFile>
#include <QTemporaryDir>
#include <QTest>

using namespace corvane;

// Run twice: beside a real keyring daemon on the test's private bus (CORVANE_KEYRING=1), and on
// a private bus where no Secret Service answers (CORVANE_KEYRING=0).
class KeyringTokensTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void init();
    void storeReadAndRemove();
    void tokenOnlyInTheFileIsStillRead();

private:
    [[nodiscard]] static bool keyringExpected()
    {
        return qEnvironmentVariable("CORVANE_KEYRING") == QLatin1String("1");
    }

    std::unique_ptr<QTemporaryDir> m_dir;
    QString m_filePath;
};

void KeyringTokensTest::init()
{
    QVERIFY2(qEnvironmentVariableIsSet("CORVANE_KEYRING"), "set CORVANE_KEYRING to 0 or 1");
    m_dir = std::make_unique<QTemporaryDir>();
    QVERIFY(m_dir->isValid());
    m_filePath = m_dir->filePath(QStringLiteral("config/alertmanager-tokens.json"));
}

void KeyringTokensTest::storeReadAndRemove()
{
    auto file = std::make_shared<TokenFile>(m_filePath);
    KeyringTokens tokens(file);
    const QUuid id = QUuid::createUuid();
    const QUuid other = QUuid::createUuid();
    QVERIFY(!tokens.place(id));

    const Result<TokenPlace> stored = tokens.store(id, QStringLiteral("s3cret-token"));
    QVERIFY2(stored.ok(), qPrintable(stored ? QString() : stored.error()));
    QVERIFY2(stored->keyring == keyringExpected(), qPrintable(tokens.keyringProblem()));
    QCOMPARE(tokens.keyringProblem().isEmpty(), keyringExpected());
    if (keyringExpected()) {
        // Nothing of it lands on disk beside the settings.
        QVERIFY(!QFile::exists(m_filePath));
    } else {
        QCOMPARE(stored->file, m_filePath);
        QVERIFY(!stored->keyringProblem.isEmpty());
        // Nobody but its owner: no access for the group or for others.
        QCOMPARE(QFile::permissions(m_filePath) & QFileDevice::Permissions(0x00ff),
                 QFileDevice::Permissions());
        QVERIFY(QFile::permissions(m_filePath) & QFileDevice::ReadOwner);
        // The engine's own reader finds it there.
        QCOMPARE(file->token(id).value(), std::optional<QString>(QStringLiteral("s3cret-token")));
    }
    QCOMPARE(tokens.token(id).value(), std::optional<QString>(QStringLiteral("s3cret-token")));
    QCOMPARE(tokens.place(id)->keyring, keyringExpected());
    // Entries keep their own tokens.
    QVERIFY(tokens.store(other, QStringLiteral("other")).ok());
    QCOMPARE(tokens.token(id).value(), std::optional<QString>(QStringLiteral("s3cret-token")));

    // Replaced, then removed: the old one reads nowhere.
    QVERIFY(tokens.store(id, QStringLiteral("new-token")).ok());
    QCOMPARE(tokens.token(id).value(), std::optional<QString>(QStringLiteral("new-token")));
    QVERIFY(tokens.remove(id).ok());
    QCOMPARE(tokens.token(id).value(), std::optional<QString>());
    QVERIFY(!tokens.place(id));
    QCOMPARE(tokens.token(other).value(), std::optional<QString>(QStringLiteral("other")));
    QVERIFY(tokens.remove(other).ok());
    // Removing what is not there succeeds.
    QVERIFY(tokens.remove(id).ok());
}

void KeyringTokensTest::tokenOnlyInTheFileIsStillRead()
{
    // Written by hand, or by a run on a desktop without a keyring.
    auto file = std::make_shared<TokenFile>(m_filePath);
    const QUuid id = QUuid::createUuid();
    QVERIFY(file->store(id, QStringLiteral("from-file")).ok());
    KeyringTokens tokens(file);
    QCOMPARE(tokens.token(id).value(), std::optional<QString>(QStringLiteral("from-file")));
    const std::optional<TokenPlace> place = tokens.place(id);
    QVERIFY(place);
    QVERIFY(!place->keyring);
    QCOMPARE(place->file, m_filePath);
    // Stored again, it moves into the keyring where there is one, and leaves the file.
    QVERIFY(tokens.store(id, QStringLiteral("typed")).ok());
    QCOMPARE(file->token(id).value(),
             keyringExpected() ? std::nullopt : std::optional<QString>(QStringLiteral("typed")));
    QVERIFY(tokens.remove(id).ok());
}

QTEST_GUILESS_MAIN(KeyringTokensTest)
#include "KeyringTokensTest.moc"
