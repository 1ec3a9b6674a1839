// The settings file when the disk says no: a read-only directory, a full disk, a file that was
// truncated or overwritten between runs or while the app ran, something that is not a file in
// its place, a lock another program holds, and things other than a lock file at the lock's path.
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

#include <fcntl.h>
#include <sys/file.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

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

// flock held on path by a process of its own, as another program using the same lock would,
// until this object goes. The holder leaves its file behind, as a crash would.
class HeldElsewhere
{
public:
    explicit HeldElsewhere(const QString& path)
    {
        int ready[2] = {-1, -1};
        int release[2] = {-1, -1};
        if (::pipe2(ready, O_CLOEXEC) != 0 || ::pipe2(release, O_CLOEXEC) != 0)
            return;
        const QByteArray name = QFile::encodeName(path);
        m_pid = ::fork();
        if (m_pid == 0) {
            // Only async-signal-safe calls between fork and _exit.
            ::close(ready[0]);
            ::close(release[1]);
            const int fd = ::open(name.constData(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
            const char locked = fd >= 0 && ::flock(fd, LOCK_EX) == 0 ? '1' : '0';
            static_cast<void>(::write(ready[1], &locked, 1));
            char byte = 0;
            static_cast<void>(::read(release[0], &byte, 1)); // end of file: let go
            ::_exit(0);
        }
        ::close(ready[1]);
        ::close(release[0]);
        char locked = 0;
        m_locked = m_pid > 0 && ::read(ready[0], &locked, 1) == 1 && locked == '1';
        ::close(ready[0]);
        m_release = release[1];
    }
    ~HeldElsewhere() { letGo(); }
    HeldElsewhere(const HeldElsewhere&) = delete;
    HeldElsewhere& operator=(const HeldElsewhere&) = delete;

    [[nodiscard]] bool locked() const { return m_locked; }
    void letGo()
    {
        if (m_release >= 0)
            ::close(m_release);
        m_release = -1;
        if (m_pid > 0)
            ::waitpid(m_pid, nullptr, 0);
        m_pid = -1;
    }

private:
    pid_t m_pid = -1;
    int m_release = -1;
    bool m_locked = false;
};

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

        FakeFleet fleet{FakeFleet::Runs::overSsh};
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

        FakeFleet fleet{FakeFleet::Runs::overSsh};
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

        FakeFleet fleet{FakeFleet::Runs::overSsh};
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

    void oddThingAtTheLockPath_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<bool>("stored");
        QTest::newRow("FIFO") << "fifo" << false;
        QTest::newRow("link to /dev/zero") << "link:/dev/zero" << false;
        QTest::newRow("link to /dev/null") << "link:/dev/null" << false;
        QTest::newRow("dangling link") << "link:nowhere" << false;
        QTest::newRow("link to a regular file") << "link:elsewhere" << false;
        QTest::newRow("directory") << "directory" << false;
        QTest::newRow("empty file left by a crash") << "empty" << true;
        QTest::newRow("an older version's lock naming a live process") << "old" << true;
    }

    // The lock file is ours: anything else in its place once hung every write (a FIFO), grew
    // memory (/dev/zero), or failed writes until it was 30 s old (an empty file). Now a regular
    // file nobody holds is simply locked, and anything else fails the write at once, naming the
    // path to remove, with the value kept in memory and the settings file untouched.
    void oddThingAtTheLockPath()
    {
        QFETCH(QString, kind);
        QFETCH(bool, stored);
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        const QString path = dir.filePath(QStringLiteral("settings.json"));
        const QString lock = path + QStringLiteral(".lock");
        const QString elsewhere = dir.filePath(QStringLiteral("elsewhere"));
        writeAll(elsewhere, "not a lock");
        {
            JsonFileSettingsStore first(path);
            first.set(QStringLiteral("a"), SettingsValue(qint64(1)));
            QCOMPARE(first.lastWriteError(), QString());
        }
        const QByteArray good = readAll(path);

        const QByteArray at = QFile::encodeName(lock);
        if (kind == QLatin1String("fifo")) {
            QCOMPARE(::mkfifo(at.constData(), 0600), 0);
        } else if (kind.startsWith(QLatin1String("link:"))) {
            const QString target = kind.mid(5);
            QCOMPARE(::symlink(QFile::encodeName(target.startsWith(QLatin1Char('/'))
                                                     ? target
                                                     : dir.filePath(target))
                                   .constData(),
                               at.constData()),
                     0);
        } else if (kind == QLatin1String("directory")) {
            QVERIFY(QDir().mkdir(lock));
        } else if (kind == QLatin1String("empty")) {
            writeAll(lock, {});
        } else {
            // The older lock's own format, naming this very process, which is alive.
            QLockFile older(dir.filePath(QStringLiteral("older.lock")));
            QVERIFY(older.tryLock(0));
            const QByteArray content = readAll(older.fileName());
            older.unlock();
            QVERIFY(!content.isEmpty());
            writeAll(lock, content);
        }
        const QString before = nodeOf(lock);

        JsonFileSettingsStore store(path);
        store.set(QStringLiteral("a"), SettingsValue(qint64(2)));
        QCOMPARE(store.integer(QStringLiteral("a")), 2);
        if (stored) {
            QCOMPARE(store.lastWriteError(), QString());
            QCOMPARE(JsonFileSettingsStore(path).integer(QStringLiteral("a")), 2);
            QCOMPARE(nodeOf(lock), QStringLiteral("missing"));
            return;
        }
        const QString error = store.lastWriteError();
        QVERIFY2(error.contains(lock) && error.contains(QLatin1String("remove it")),
                 qPrintable(error));
        QCOMPARE(readAll(path), good);
        QCOMPARE(nodeOf(lock), before);
        QCOMPARE(readAll(elsewhere), QByteArray("not a lock"));

        // Once the user removes it, the next write stores what the refused one held.
        QVERIFY(::remove(at.constData()) == 0);
        store.set(QStringLiteral("b"), SettingsValue(true));
        QCOMPARE(store.lastWriteError(), QString());
        const JsonFileSettingsStore reread(path);
        QCOMPARE(reread.integer(QStringLiteral("a")), 2);
        QCOMPARE(reread.boolean(QStringLiteral("b")), true);
    }

    // Another process holding the lock (the check tool, a second app) is waited for a few
    // milliseconds only; once it exits, even without removing its file, writes go through.
    void lockHeldByAnotherProcess()
    {
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        const QString path = dir.filePath(QStringLiteral("settings.json"));
        JsonFileSettingsStore store(path);
        store.set(QStringLiteral("a"), SettingsValue(qint64(1)));
        QCOMPARE(store.lastWriteError(), QString());
        const QByteArray good = readAll(path);

        HeldElsewhere holder(path + QStringLiteral(".lock"));
        QVERIFY(holder.locked());
        store.set(QStringLiteral("a"), SettingsValue(qint64(2)));
        QCOMPARE(store.lastWriteError(), path + QStringLiteral(" is locked by another program"));
        QCOMPARE(readAll(path), good);

        holder.letGo();
        QVERIFY(QFile::exists(path + QStringLiteral(".lock")));
        store.set(QStringLiteral("b"), SettingsValue(true));
        QCOMPARE(store.lastWriteError(), QString());
        const JsonFileSettingsStore reread(path);
        QCOMPARE(reread.integer(QStringLiteral("a")), 2);
        QCOMPARE(reread.boolean(QStringLiteral("b")), true);
    }

    // Dotfile managers keep the settings file as a link into their own tree: the write goes to
    // the file it names and the link stays.
    void settingsFileThatIsALinkToAFile()
    {
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        const QString path = dir.filePath(QStringLiteral("settings.json"));
        const QString real = dir.filePath(QStringLiteral("dotfiles/settings.json"));
        QVERIFY(QDir().mkpath(dir.filePath(QStringLiteral("dotfiles"))));
        writeAll(real, "{\"a\": 1}");
        QVERIFY(QFile::link(real, path));

        JsonFileSettingsStore store(path);
        QCOMPARE(store.integer(QStringLiteral("a")), 1);
        store.set(QStringLiteral("a"), SettingsValue(qint64(2)));
        QCOMPARE(store.lastWriteError(), QString());
        QCOMPARE(QFile::symLinkTarget(path), real);
        QCOMPARE(JsonFileSettingsStore(real).integer(QStringLiteral("a")), 2);
    }
};

QTEST_GUILESS_MAIN(SettingsFaultsTest)
#include "SettingsFaultsTest.moc"
