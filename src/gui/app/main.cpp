// corvane-monitor: the tray application.

#include "gui/app/AppIcon.h"
#include "gui/app/CorvaneMonitorApp.h"
#include "gui/app/KeyringTokens.h"
#include "gui/app/SingleInstance.h"

#include "gui/kit/DesktopPalette.h"
#include "gui/panel/MonitorMenuView.h"
#include "history/HistoryDatabase.h"
#include "history/HistoryRecorder.h"
#include "monitor/ServerMonitor.h"
#include "platform/ColorSchemeWatcher.h"
#include "platform/DBusNotifier.h"
#include "platform/JsonFileSettingsStore.h"
#include "platform/ScreenLockWatcher.h"
#include "platform/SleepWatcher.h"
#include "sources/TokenFile.h"

#include <QApplication>
#include <QCommandLineParser>
#include <QCoreApplication>
#include <QDBusConnection>

#include <cstdio>
#include <optional>

using namespace corvane;

namespace {

struct Options
{
    QCommandLineOption ssh{QStringLiteral("ssh"),
                           QCoreApplication::translate(
                               "corvane-monitor", "The ssh client to run (default /usr/bin/ssh)."),
                           QStringLiteral("path"),
                           QString::fromLatin1(SSHRunner::defaultExecutable)};
};

void describe(QCommandLineParser& parser, const Options& options)
{
    parser.setApplicationDescription(QCoreApplication::translate(
        "corvane-monitor", "Watches the health of your Linux servers from the system tray."));
    parser.addHelpOption();
    parser.addVersionOption();
    parser.addOption(options.ssh);
}

// --help and --version need no display: answer them before the GUI connects to one. Anything
// else, Qt's own options included, is left to the full parse after QApplication took its share.
void answerWithoutDisplay(int argc, char** argv)
{
    const QCoreApplication early(argc, argv);
    QCommandLineParser parser;
    const Options options;
    describe(parser, options);
    if (!parser.parse(QCoreApplication::arguments()))
        return;
    if (parser.isSet(QStringLiteral("help")))
        parser.showHelp(0);
    if (parser.isSet(QStringLiteral("version")))
        parser.showVersion();
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication::setApplicationName(QStringLiteral("corvane-monitor"));
    QCoreApplication::setApplicationVersion(QStringLiteral(CORVANE_VERSION));
    answerWithoutDisplay(argc, argv);

    QApplication app(argc, argv);
    CorvaneMonitorApp::setIdentity();
    // It lives in the tray: closing its last window must not end it; only "Quit" does.
    QApplication::setQuitOnLastWindowClosed(false);

    QCommandLineParser parser;
    const Options options;
    describe(parser, options);
    parser.process(app);
    const QString ssh = parser.value(options.ssh);

    SingleInstance instance(QDBusConnection::sessionBus());
    switch (instance.claim()) {
    case SingleInstance::Claim::first:
        break;
    case SingleInstance::Claim::forwarded:
        return 0;
    case SingleInstance::Claim::failed:
        // Either another instance would not show its panel, or the lock is not ours to take:
        // the reason says which.
        std::fprintf(stderr, "corvane-monitor: cannot start: %s\n", qPrintable(instance.failure()));
        return 1;
    }

    // The desktop's light or dark choice, followed while the app runs; before any window is made.
    ColorSchemeWatcher colorScheme(QDBusConnection::sessionBus(),
                                   ColorSchemeWatcher::defaultKdeglobalsPath());
    DesktopPalette desktopPalette(colorScheme);

    MonitorSeams seams;
    seams.store = std::make_shared<JsonFileSettingsStore>(JsonFileSettingsStore::defaultFilePath());
    // The keyring where the desktop has one, else the file beside the settings.
    auto tokens = std::make_shared<KeyringTokens>(std::make_shared<TokenFile>(
        TokenFile::besideSettings(JsonFileSettingsStore::defaultFilePath())));
    seams.alertTokens = tokens;
    const qint64 keepDays = historyKeepDays(*seams.store);
    auto notifier = std::make_shared<DBusNotifier>();
    // Run from the build folder, the icon theme has no icon of ours: send a picture of it.
    notifier->setIconFile(appicon::notificationFile());
    seams.notifier = std::move(notifier);
    seams.deferStartupRefresh = true;
    // The system's own word on the network: off the network is one state, not one failure per
    // server.
    seams.watchNetwork = true;
    CorvaneMonitorApp shell(std::make_unique<ServerMonitor>(
        std::move(seams), ssh.isEmpty() ? QString::fromLatin1(SSHRunner::defaultExecutable) : ssh));
    shell.setTokenKeeper(tokens);
    QObject::connect(&shell, &CorvaneMonitorApp::quitRequested, &app, &QApplication::quit);
    // Declared after the shell: it stops writing before the monitor it watches goes.
    HistoryRecorder history(shell.monitor(), {HistoryDatabase::defaultPath(), keepDays});
    shell.setHistory(&history);
    QObject::connect(&instance, &SingleInstance::showRequested, &shell,
                     &CorvaneMonitorApp::showPanel);
    // After a sleep every result is hours old: refresh once at wake-up.
    SleepWatcher sleep(QDBusConnection::systemBus());
    QObject::connect(&sleep, &SleepWatcher::resumed, &shell,
                     [&shell] { shell.monitor().refreshAll(); });
    // Back at the desk: what changed while the screen was locked or the machine slept.
    ScreenLockWatcher screenLock(QDBusConnection::sessionBus());
    AwaySummary& away = shell.monitor().alerts().away();
    away.follow(screenLock, sleep);
    return QApplication::exec();
}
