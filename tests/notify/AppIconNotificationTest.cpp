// What a notification carries as its icon, decided from the icon theme the desktop would search:
// the name when the theme has the icon, else a file of the built-in one. The data, cache and
// runtime folders are the test's own, so the machine's installed icons never count.

#include "NotificationServer.h"
#include "gui/app/AppIcon.h"
#include "platform/DBusNotifier.h"

#include <QDBusConnection>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QTemporaryDir>
#include <QTest>
#include <QUrl>

using corvane::DBusNotifier;
using corvane::test::NotificationServer;
namespace appicon = corvane::appicon;

namespace {

// Sets an environment variable for one scope, and puts the old value back.
class ScopedEnv
{
public:
    ScopedEnv(const char* name, const QString& value, bool set = true)
        : m_name(name), m_wasSet(qEnvironmentVariableIsSet(name)), m_old(qgetenv(name))
    {
        if (set)
            qputenv(name, QFile::encodeName(value));
        else
            qunsetenv(name);
    }
    ~ScopedEnv()
    {
        if (m_wasSet)
            qputenv(m_name, m_old);
        else
            qunsetenv(m_name);
    }
    ScopedEnv(const ScopedEnv&) = delete;
    ScopedEnv& operator=(const ScopedEnv&) = delete;

private:
    const char* m_name;
    bool m_wasSet;
    QByteArray m_old;
};

bool touch(const QString& path, const QByteArray& content = QByteArrayLiteral("x"))
{
    QDir().mkpath(QFileInfo(path).path());
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(content) == content.size();
}

// A picture, not a blank: a quarter of it or more is drawn.
bool drawn(const QImage& image)
{
    int opaque = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            opaque += qAlpha(image.pixel(x, y)) > 0 ? 1 : 0;
    return !image.isNull() && opaque > image.width() * image.height() / 4;
}

} // namespace

class AppIconNotificationTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void init();
    void cleanup();

    void carriesNameOrFile_data();
    void carriesNameOrFile();
    void fileFolder_data();
    void fileFolder();
    void fileIsWrittenOnce();

private:
    std::unique_ptr<QTemporaryDir> m_root;
    std::vector<std::unique_ptr<ScopedEnv>> m_env;
};

void AppIconNotificationTest::initTestCase()
{
    QVERIFY2(QDBusConnection::sessionBus().isConnected(),
             "no session bus: run this test under dbus-run-session");
    QVERIFY2(!NotificationServer::ownerPresent(),
             "a notification service is already on this bus; expected a private bus");
}

void AppIconNotificationTest::init()
{
    m_root = std::make_unique<QTemporaryDir>();
    QVERIFY(m_root->isValid());
    const QString root = m_root->path();
    for (const char* folder : {"/home", "/data-home", "/data-dirs", "/cache", "/runtime"})
        QVERIFY(QDir().mkpath(root + QLatin1String(folder)));
    QVERIFY(QFile::setPermissions(root + QStringLiteral("/runtime"),
                                  QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
    m_env.push_back(std::make_unique<ScopedEnv>("HOME", root + QStringLiteral("/home")));
    m_env.push_back(
        std::make_unique<ScopedEnv>("XDG_DATA_HOME", root + QStringLiteral("/data-home")));
    m_env.push_back(
        std::make_unique<ScopedEnv>("XDG_DATA_DIRS", root + QStringLiteral("/data-dirs")));
    m_env.push_back(std::make_unique<ScopedEnv>("XDG_CACHE_HOME", root + QStringLiteral("/cache")));
    m_env.push_back(
        std::make_unique<ScopedEnv>("XDG_RUNTIME_DIR", root + QStringLiteral("/runtime")));
}

void AppIconNotificationTest::cleanup()
{
    while (!m_env.empty())
        m_env.pop_back();
    m_root.reset();
}

void AppIconNotificationTest::carriesNameOrFile_data()
{
    QTest::addColumn<QStringList>("files");
    QTest::addColumn<bool>("installed");

    // Installed as the package and `make install` put it, and where a user's own install goes.
    QTest::newRow("hicolor SVG in a data folder")
        << QStringList{"data-dirs/icons/hicolor/scalable/apps/corvane-monitor.svg"} << true;
    QTest::newRow("hicolor PNG in a data folder")
        << QStringList{"data-dirs/icons/hicolor/48x48/apps/corvane-monitor.png"} << true;
    QTest::newRow("hicolor in the user's data folder")
        << QStringList{"data-home/icons/hicolor/256x256/apps/corvane-monitor.png"} << true;
    QTest::newRow("legacy ~/.icons")
        << QStringList{"home/.icons/hicolor/32x32/apps/corvane-monitor.png"} << true;
    QTest::newRow("pixmaps folder") << QStringList{"data-dirs/pixmaps/corvane-monitor.png"} << true;

    // Run from the build folder: a theme is there, but not our icon.
    QTest::newRow("theme without it")
        << QStringList{"data-dirs/icons/hicolor/48x48/apps/other.png",
                       "data-dirs/icons/hicolor/48x48/apps/corvane-monitor-check.png",
                       "data-dirs/icons/hicolor/48x48/apps/corvane.png"}
        << false;
    QTest::newRow("only in a theme that is not the fallback")
        << QStringList{"data-dirs/icons/SomeTheme/48x48/apps/corvane-monitor.png"} << false;
    QTest::newRow("another kind of icon of that name")
        << QStringList{"data-dirs/icons/hicolor/48x48/status/corvane-monitor.png"} << false;
    QTest::newRow("no icons at all") << QStringList{} << false;
}

void AppIconNotificationTest::carriesNameOrFile()
{
    QFETCH(QStringList, files);
    QFETCH(bool, installed);
    for (const QString& file : files)
        QVERIFY(touch(m_root->filePath(file)));

    NotificationServer server;
    const QString why = server.start();
    QVERIFY2(why.isEmpty(), qPrintable(why));
    // As the program wires it at start.
    DBusNotifier notifier;
    notifier.setIconFile(appicon::notificationFile());
    notifier.post(QStringLiteral("web1 unreachable"), QStringLiteral("Connection refused"),
                  DBusNotifier::Urgency::critical);
    QList<NotificationServer::Call> posted;
    QVERIFY(QTest::qWaitFor(
        [&] {
            posted = server.notifications();
            return !posted.isEmpty();
        },
        10000));
    const NotificationServer::Call& call = posted.at(0);

    const QString expectedFile =
        m_root->filePath(QStringLiteral("runtime/corvane-monitor/corvane-monitor.png"));
    QVERIFY2(!call.hints.contains(QStringLiteral("image-path")),
             qPrintable(call.hints.value(QStringLiteral("image-path"))));
    if (installed) {
        QCOMPARE(call.appIcon, QStringLiteral("corvane-monitor"));
        QVERIFY(!QFileInfo::exists(expectedFile));
        return;
    }
    const QString uri = QString::fromLatin1(QUrl::fromLocalFile(expectedFile).toEncoded());
    QCOMPARE(call.appIcon, uri);
    // What the server opens is the program's icon.
    const QImage image(QUrl(uri).toLocalFile());
    QCOMPARE(image.size(), QSize(128, 128));
    QVERIFY(drawn(image));
}

void AppIconNotificationTest::fileFolder_data()
{
    // "@" stands for the test's root folder.
    QTest::addColumn<QString>("runtime");
    QTest::addColumn<bool>("runtimeSet");
    QTest::addColumn<QString>("folder");

    QTest::newRow("the runtime folder") << "@/runtime" << true << "runtime/corvane-monitor";
    QTest::newRow("no runtime folder: the cache") << "" << false << "cache/corvane-monitor";
    QTest::newRow("a relative runtime folder is none")
        << "relative/runtime" << true << "cache/corvane-monitor";
}

void AppIconNotificationTest::fileFolder()
{
    QFETCH(QString, runtime);
    QFETCH(bool, runtimeSet);
    QFETCH(QString, folder);
    const ScopedEnv env("XDG_RUNTIME_DIR", runtime.replace(QLatin1Char('@'), m_root->path()),
                        runtimeSet);
    QCOMPARE(appicon::fileFolder(), m_root->filePath(folder));

    QString why;
    const QString path = appicon::writeFile(appicon::fileFolder(), &why);
    QVERIFY2(!path.isEmpty(), qPrintable(why));
    QCOMPARE(QFileInfo(path).path(), m_root->filePath(folder));
    QVERIFY(!QDir(QStringLiteral("relative")).exists());
}

void AppIconNotificationTest::fileIsWrittenOnce()
{
    const QString folder = m_root->filePath(QStringLiteral("runtime/corvane-monitor"));
    QString why;
    const QString path = appicon::writeFile(folder, &why);
    QVERIFY2(!path.isEmpty(), qPrintable(why));
    QFile written(path);
    QVERIFY(written.open(QIODevice::ReadOnly));
    const QByteArray picture = written.readAll();
    written.close();

    // A copy that is already right is not written again: its time stays.
    const QDateTime old = QDateTime::currentDateTimeUtc().addDays(-30);
    QVERIFY(written.open(QIODevice::ReadWrite));
    QVERIFY(written.setFileTime(old, QFileDevice::FileModificationTime));
    written.close();
    QCOMPARE(appicon::writeFile(folder, &why), path);
    QCOMPARE(QFileInfo(path).lastModified().toSecsSinceEpoch(), old.toSecsSinceEpoch());

    // A damaged one (cut short, or another picture of the same size) is replaced.
    for (const QByteArray& damaged :
         {picture.left(picture.size() / 2), QByteArray(picture.size(), 'x')}) {
        QVERIFY(touch(path, damaged));
        QCOMPARE(appicon::writeFile(folder, &why), path);
        QFile again(path);
        QVERIFY(again.open(QIODevice::ReadOnly));
        QCOMPARE(again.readAll(), picture);
    }

    // A folder that cannot be made: no file, and the reason says where.
    QVERIFY(touch(m_root->filePath(QStringLiteral("blocked"))));
    const QString blocked = m_root->filePath(QStringLiteral("blocked/corvane-monitor"));
    QVERIFY(appicon::writeFile(blocked, &why).isEmpty());
    QVERIFY2(why.contains(blocked), qPrintable(why));
    // Then notifications name the icon only, rather than a file that is not there.
    const ScopedEnv env("XDG_RUNTIME_DIR", m_root->filePath(QStringLiteral("blocked")));
    QCOMPARE(appicon::notificationFile(), QString());
}

QTEST_MAIN(AppIconNotificationTest)
#include "AppIconNotificationTest.moc"
