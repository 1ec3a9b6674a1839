#pragma once

#include <QAbstractNativeEventFilter>
#include <QDBusConnection>
#include <QObject>
#include <QSet>
#include <QString>

#include <cstdint>
#include <optional>

class QDBusServiceWatcher;
class QTimer;

namespace corvane {

// Whether a system tray is there to show our icon, followed for the life of the process. Qt
// answers that question once and keeps the answer, so a tray that starts after us (the usual
// case at login) or goes away would never be noticed; we watch for ourselves instead: a
// StatusNotifierWatcher with a registered host on the session bus, and on X11 the owner of the
// XEmbed tray manager selection. Some watchers go on saying a host is registered after the
// host died (Plasma's does): where hosts own a StatusNotifierHost name on the bus, their names
// are followed too, and once the last of them has been gone for a moment the tray is taken
// for gone, whatever the watcher says.
class TrayPresence : public QObject, public QAbstractNativeEventFilter
{
    Q_OBJECT

public:
    explicit TrayPresence(std::optional<QDBusConnection> bus, QObject* parent = nullptr);
    ~TrayPresence() override;

    // A tray that the tray icon Qt would make now can live in.
    [[nodiscard]] bool available() const;
    [[nodiscard]] bool statusNotifierHost() const { return m_statusNotifierHost; }
    [[nodiscard]] bool xembedTray() const { return m_xembedOwner != 0; }
    // The bus names of the hosts there now.
    [[nodiscard]] const QSet<QString>& hostNames() const { return m_hostNames; }

    // How long no host name may be on the bus before the tray counts as gone: a shell that
    // restarts comes back within it.
    static constexpr int hostGraceMs = 3000;

    // Qt settles on the bus or on XEmbed the first time a tray icon is made; from then on only
    // that kind of tray counts.
    void noteFirstTrayIcon();

    bool nativeEventFilter(const QByteArray& eventType, void* message, qintptr* result) override;

Q_SIGNALS:
    void availableChanged(bool available);

private Q_SLOTS:
    void onHostChanged();
    void onNameOwnerChanged(const QString& name, const QString& oldOwner, const QString& newOwner);

private:
    void queryHost();
    void setHost(bool registered);
    void updateXembedOwner();
    void report();
    void listHostNames();
    void setHostName(const QString& name, bool owned);
    [[nodiscard]] bool hostAlive() const;

    std::optional<QDBusConnection> m_bus;
    QDBusServiceWatcher* m_watcher = nullptr;
    bool m_watcherRegistered = false;
    bool m_statusNotifierHost = false;
    bool m_lastReported = false;
    QSet<QString> m_hostNames;
    bool m_hostNamesSeen = false;
    bool m_hostsGone = false;
    QTimer* m_hostGrace = nullptr;

    // X11 only: the connection Qt made, the selection's atom and its current owner.
    void* m_xcb = nullptr;
    std::uint32_t m_root = 0;
    std::uint32_t m_selection = 0;
    std::uint32_t m_managerAtom = 0;
    std::uint32_t m_xembedOwner = 0;
};

} // namespace corvane
