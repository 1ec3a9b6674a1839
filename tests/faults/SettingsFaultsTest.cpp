// The settings file when the disk says no: a read-only directory, a full disk, a file that was
// truncated or overwritten between runs or while the app ran, something that is not a file in
// its place, and a lock another program holds.
// Needs root for its tmpfs mounts.
#include "FakeFleet.h"
#include "TestSupport.h"

#include "monitor/StoredSettings.h"
#include "platform/JsonFileSettingsStore.h"

#include <QDir>
#include <QFile>
#include <QLockFile>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <sys/mount.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstring>

using namespace corvane;
using namespace corvane::test;

namespace {

QByteArray readAll(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<unreadable>");
}

void writeAll(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    QCOMPARE(file.write(bytes), bytes.size());
}

// A tmpfs of the given size over dir; unmounted again on destruction.
class Mount
{
public:
    Mount(const QString& dir, qint64 bytes) : m_dir(QFile::encodeName(dir))
    {
        const QByteArray options = "size=" + QByteArray::number(bytes) + ",mode=0700";
        if (::mount("tmpfs", m_dir.constData(), "tmpfs", 0, options.constData()) != 0)
            m_error = QString::fromLocal8Bit(std::strerror(errno));
    }
    ~Mount()
    {
        if (m_error.isEmpty())
            ::umount2(m_dir.constData(), MNT_DETACH);
    }
    Mount(const Mount&) = delete;
    Mount& operator=(const Mount&) = delete;

    [[nodiscard]] const QString& error() const { return m_error; }
    bool readOnly()
    {
        return ::mount("tmpfs", m_dir.constData(), nullptr, MS_REMOUNT | MS_RDONLY, nullptr) == 0;
    }

private:
    QByteArray m_dir;
    QString m_error;
};

// Fills the file system that holds dir until a write fails.
void fill(const QString& dir)
{
    QFile filler(dir + QStringLiteral("/filler"));
    QVERIFY(filler.open(QIODevice::WriteOnly));
    const QByteArray block(4096, 'x');
    while (filler.write(block) == block.size() && filler.flush()) {
    }
    // Nothing at all fits any more, not even one byte.
    while (filler.write("x", 1) == 1 && filler.flush()) {
    }
}

} // namespace

class SettingsFaultsTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void writeRefusedByTheDisk_data()
    {
        QTest::addColumn<bool>("full");
        QTest::newRow("read-only directory") << false;
        QTest::newRow("full disk") << true;
    }

    // Root ignores permission bits, so "read-only" has to be a read-only mount.
    void writeRefusedByTheDisk()
    {
        QFETCH(bool, full);
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        Mount mount(dir.path(), 256 * 1024);
        QVERIFY2(mount.error().isEmpty(),
                 qPrintable(QStringLiteral("cannot mount a tmpfs (the test needs root): ") +
                            mount.error()));
        const QString path = dir.filePath(QStringLiteral("corvane/settings.json"));

        JsonFileSettingsStore store(path);
        store.set(QStringLiteral("monitor.intervalMinutes"), SettingsValue(qint64(5)));
        store.set(QStringLiteral("monitor.notifications"), SettingsValue(true));
        QCOMPARE(store.lastWriteError(), QString());
        const QByteArray good = readAll(path);

        if (full)
            fill(dir.path());
        else
            QVERIFY(mount.readOnly());

        // Larger than anything that could still squeeze into a full disk.
        const QByteArray big(64 * 1024, 'b');
        store.set(QStringLiteral("monitor.intervalMinutes"), SettingsValue(qint64(10)));
        // On Qt 6.4 a buffered QSaveFile reported success when its final flush hit ENOSPC and
        // left an empty file in place of the good one; this catches that coming back.
        QVERIFY(!store.lastWriteError().isEmpty());
        store.set(QStringLiteral("monitor.serverProfiles.v1"), SettingsValue(big));
        QVERIFY(!store.lastWriteError().isEmpty());
        store.set(QStringLiteral("monitor.notifications"), std::nullopt);
        QVERIFY(!store.lastWriteError().isEmpty());

        // Memory has every change; the file is the last good one, whole.
        QCOMPARE(store.integer(QStringLiteral("monitor.intervalMinutes")), 10);
        QCOMPARE(store.blob(QStringLiteral("monitor.serverProfiles.v1")), big);
        QCOMPARE(store.boolean(QStringLiteral("monitor.notifications")), std::nullopt);
        QCOMPARE(readAll(path), good);
        const JsonFileSettingsStore reread(path);
        QCOMPARE(reread.integer(QStringLiteral("monitor.intervalMinutes")), 5);
        QCOMPARE(reread.boolean(QStringLiteral("monitor.notifications")), true);

        // Once there is room again, the next write goes through with what memory holds.
        if (full) {
            QVERIFY(QFile::remove(dir.filePath(QStringLiteral("filler"))));
            store.set(QStringLiteral("monitor.intervalMinutes"), SettingsValue(qint64(15)));
            QCOMPARE(store.lastWriteError(), QString());
            const JsonFileSettingsStore after(path);
            QCOMPARE(after.integer(QStringLiteral("monitor.intervalMinutes")), 15);
        }
    }

    void corruptFileBetweenRuns_data()
    {
        QTest::addColumn<QByteArray>("damage");
        QTest::addColumn<qint64>("size"); // the file grown to this with zeros; 0: as it is
        QTest::addColumn<QString>("reason");
        QTest::newRow("truncated to 0 bytes")
            << QByteArray() << qint64(0) << QStringLiteral("not valid JSON at byte 0 ");
        QTest::newRow("cut in half")
            << QByteArray("{\"monitor.serverProfiles.v1\": {\"base64\": \"W3s") << qint64(0)
            << QStringLiteral("not valid JSON at byte ");
        QTest::newRow("garbage") << QByteArray("\x7f"
                                               "ELF\x02\x01\x01\0\0\0 binary",
                                               17)
                                 << qint64(0) << QStringLiteral("not valid JSON at byte 0 ");
        QTest::newRow("not an object") << QByteArray("[1, 2, 3]\n") << qint64(0)
                                       << QStringLiteral("the document must be a JSON object");
        // Valid up to where the zeros start.
        QTest::newRow("too large")
            << QByteArray("{\"monitor.notifications\": false}") << qint64(64 * 1024 * 1024 + 1)
            << QStringLiteral("larger than 67108864 bytes");
        // A file its owner may not read cannot be made here: the suite runs as root, who reads
        // it anyway. check_tool (brokenSettingsFileIsNamed) runs the tool as nobody for that.
    }

    // Before, such a file read as no settings: the built-in profile stood in, and its
    // private-range host was probed, while the user's servers may well be in the file. The
    // first write of any setting then put a file without them in its place, which the next
    // start took for a first start.
    void corruptFileBetweenRuns()
    {
        QFETCH(QByteArray, damage);
        QFETCH(qint64, size);
        QFETCH(QString, reason);
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        const QString path = dir.filePath(QStringLiteral("settings.json"));
        // Logs every run and fails it at once: nothing may be contacted at all.
        const QString ssh = writeFakeSsh(
            dir.path(), QStringLiteral("echo \"$*\" >> \"$(dirname \"$0\")/runs.log\"\n"
                                       "echo 'fake: no network' >&2; exit 255"));
        const QString runs = dir.filePath(QStringLiteral("runs.log"));

        ServerProfile mine;
        mine.name = QStringLiteral("mine");
        mine.host = QStringLiteral("127.0.0.1");
        mine.user = QStringLiteral("monitor");
        mine.enabled = false;
        {
            JsonFileSettingsStore first(path);
            first.set(QString::fromLatin1(ServerMonitor::profilesKey),
                      SettingsValue(encodeServerProfiles({mine})));
            QCOMPARE(first.lastWriteError(), QString());
        }
        writeAll(path, damage);
        if (size) {
            QFile grown(path);
            QVERIFY(grown.resize(size));
        }
        const QByteArray damaged = readAll(path);

        FakeFleet fleet;
        FakeFleet::Options options;
        auto store = std::make_shared<JsonFileSettingsStore>(path);
        options.store = store;
        options.sshExecutable = ssh;
        const std::unique_ptr<ServerMonitor> started = fleet.monitor(options);
        ServerMonitor& monitor = *started;

        QVERIFY(monitor.servers().isEmpty());
        QCOMPARE(monitor.selectedID(), std::nullopt);
        const QString error = monitor.serverListError();
        QVERIFY2(error.startsWith(QStringLiteral("Server list could not be read: the settings "
                                                 "file ") +
                                  path + QStringLiteral(" cannot be used: ") + reason) &&
                     error.contains(store->readError()) &&
                     error.endsWith(QLatin1String("; it is moved aside to settings.json.corrupt-"
                                                  "<UTC time> before anything is saved in its "
                                                  "place")),
                 qPrintable(error));
        QVERIFY(settle(monitor));

        // Another setting is held in memory: a file without the list in the damaged one's
        // place would make the next start take the built-in profile.
        monitor.setIntervalMinutes(3);
        monitor.setNotifications(false);
        QVERIFY(!monitor.settingsSaveError().isEmpty());
        QCOMPARE(monitor.intervalMinutes(), 3);
        QCOMPARE(readAll(path), damaged);
        QCOMPARE(loadStoredSettings(JsonFileSettingsStore(path)).serverListError, error);

        // A list the user stores goes in its place with the held settings, once the damaged
        // file is kept aside, byte for byte, as the error says.
        monitor.save(mine);
        QCOMPARE(store->lastWriteError(), QString());
        QCOMPARE(monitor.settingsSaveError(), QString());
        QCOMPARE(monitor.serverListError(), QString());
        const QStringList aside =
            QDir(dir.path()).entryList({QStringLiteral("settings.json.corrupt-*")}, QDir::Files);
        QCOMPARE(aside.size(), 1);
        QCOMPARE(readAll(dir.filePath(aside.first())), damaged);
        const JsonFileSettingsStore reread(path);
        QCOMPARE(reread.blob(QString::fromLatin1(ServerMonitor::profilesKey)),
                 encodeServerProfiles({mine}));
        QCOMPARE(reread.integer(QString::fromLatin1(ServerMonitor::intervalKey)), 3);
        QCOMPARE(reread.boolean(QString::fromLatin1(ServerMonitor::notificationsKey)), false);
        QVERIFY(settle(monitor));
        QVERIFY2(!QFileInfo::exists(runs), readAll(runs).constData());
    }

    void settingsPathNotAFile_data()
    {
        QTest::addColumn<bool>("fifo");
        QTest::newRow("FIFO") << true;
        QTest::newRow("directory") << false;
    }

    // Nothing is read from, moved or written over such a path; the monitor says so instead of
    // probing the built-in profile.
    void settingsPathNotAFile()
    {
        QFETCH(bool, fifo);
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        const QString path = dir.filePath(QStringLiteral("settings.json"));
        const QString ssh = writeFakeSsh(
            dir.path(), QStringLiteral("echo \"$*\" >> \"$(dirname \"$0\")/runs.log\"\n"
                                       "echo 'fake: no network' >&2; exit 255"));
        const QString runs = dir.filePath(QStringLiteral("runs.log"));
        if (fifo)
            QCOMPARE(::mkfifo(QFile::encodeName(path).constData(), 0600), 0);
        else
            QVERIFY(QDir().mkdir(path));

        FakeFleet fleet;
        FakeFleet::Options options;
        auto store = std::make_shared<JsonFileSettingsStore>(path);
        options.store = store;
        options.sshExecutable = ssh;
        const std::unique_ptr<ServerMonitor> started = fleet.monitor(options);
        ServerMonitor& monitor = *started;

        QVERIFY(monitor.servers().isEmpty());
        QCOMPARE(monitor.serverListError(),
                 QStringLiteral("Server list could not be read: the settings file ") + path +
                     QStringLiteral(" cannot be used: not a regular file; it is left as it is, "
                                    "and nothing can be saved in its place until it is removed"));
        monitor.setIntervalMinutes(3);
        QVERIFY(!monitor.settingsSaveError().isEmpty());
        ServerProfile mine;
        mine.name = QStringLiteral("mine");
        mine.host = QStringLiteral("127.0.0.1");
        mine.enabled = false;
        monitor.save(mine);
        QVERIFY2(monitor.settingsSaveError().contains(path),
                 qPrintable(monitor.settingsSaveError()));
        QVERIFY(settle(monitor));
        const QFileInfo after(path);
        QCOMPARE(after.isDir(), !fifo);
        QCOMPARE(after.isFile(), false);
        QVERIFY(QDir(dir.path()).entryList({QStringLiteral("settings.json.corrupt-*")}).isEmpty());
        QVERIFY2(!QFileInfo::exists(runs), readAll(runs).constData());
    }

    // Another program holding the lock must neither freeze the app nor be written past: the
    // write fails, the monitor says so, memory keeps the value, and a later write stores it.
    void lockHeldByAnotherProgram()
    {
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        const QString path = dir.filePath(QStringLiteral("settings.json"));
        const QString ssh =
            writeFakeSsh(dir.path(), QStringLiteral("echo 'fake: no network' >&2; exit 255"));
        {
            JsonFileSettingsStore first(path);
            ServerProfile mine;
            mine.name = QStringLiteral("mine");
            mine.host = QStringLiteral("127.0.0.1");
            mine.enabled = false;
            first.set(QString::fromLatin1(ServerMonitor::profilesKey),
                      SettingsValue(encodeServerProfiles({mine})));
            first.set(QString::fromLatin1(ServerMonitor::intervalKey), SettingsValue(qint64(5)));
            QCOMPARE(first.lastWriteError(), QString());
        }
        const QByteArray good = readAll(path);

        FakeFleet fleet;
        FakeFleet::Options options;
        auto store = std::make_shared<JsonFileSettingsStore>(path);
        options.store = store;
        options.sshExecutable = ssh;
        const std::unique_ptr<ServerMonitor> started = fleet.monitor(options);
        ServerMonitor& monitor = *started;
        QSignalSpy errorChanged(&monitor, &ServerMonitor::settingsSaveErrorChanged);
        QCOMPARE(monitor.settingsSaveError(), QString());

        QLockFile held(path + QStringLiteral(".lock"));
        QVERIFY(held.tryLock(0));
        monitor.setIntervalMinutes(10);
        QVERIFY(!store->lastWriteError().isEmpty());
        QCOMPARE(monitor.settingsSaveError(), store->lastWriteError());
        QCOMPARE(errorChanged.count(), 1);
        QCOMPARE(monitor.intervalMinutes(), 10);
        QCOMPARE(store->integer(QString::fromLatin1(ServerMonitor::intervalKey)), 10);
        QCOMPARE(readAll(path), good);
        monitor.setNotifications(false);
        QVERIFY(!monitor.settingsSaveError().isEmpty());
        QCOMPARE(readAll(path), good);

        // Once the lock is free the next write stores every change the failed ones held.
        held.unlock();
        monitor.select(monitor.servers().first().id);
        QCOMPARE(monitor.settingsSaveError(), QString());
        QCOMPARE(errorChanged.count(), 3);
        const JsonFileSettingsStore reread(path);
        QCOMPARE(reread.integer(QString::fromLatin1(ServerMonitor::intervalKey)), 10);
        QCOMPARE(reread.boolean(QString::fromLatin1(ServerMonitor::notificationsKey)), false);
        QCOMPARE(reread.blob(QString::fromLatin1(ServerMonitor::profilesKey)),
                 store->blob(QString::fromLatin1(ServerMonitor::profilesKey)));
    }
};

QTEST_GUILESS_MAIN(SettingsFaultsTest)
#include "SettingsFaultsTest.moc"
