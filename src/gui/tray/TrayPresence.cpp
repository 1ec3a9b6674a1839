/*
 * Tracks whether a system tray would show the app's icon, from two sources: the StatusNotifier
 * watcher and its hosts on the D-Bus session bus, and the owner of the XEmbed tray selection on
 * X11. On the bus, the service watcher, the watcher's host signals and NameOwnerChanged for host
 * names feed m_watcherRegistered, m_statusNotifierHost and m_hostsGone. On X11, the native event
 * filter refreshes m_xembedOwner on MANAGER messages and on the owner window's destruction. Every
 * change passes through report, which emits availableChanged only when available() differs from
 * the last value sent. noteFirstTrayIcon fixes once per process which kind Qt uses, and from then
 * on only that kind counts.
 */
#include "gui/tray/TrayPresence.h"

#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDBusReply>
#include <QDBusServiceWatcher>
#include <QDBusVariant>
#include <QGuiApplication>
#include <QTimer>
#include <QtGui/qguiapplication_platform.h>

#include <xcb/xcb.h>

#include <cstdlib>
#include <memory>

namespace corvane {

namespace {

constexpr auto kWatcherService = "org.kde.StatusNotifierWatcher";
constexpr auto kWatcherPath = "/StatusNotifierWatcher";
// Any bus name starting with this counts as one live host.
constexpr auto kHostPrefix = "org.kde.StatusNotifierHost-";

// Qt's own answer is process-wide, so ours about which kind it chose is too.
std::optional<bool>& qtUsesBus()
{
    // A function-local static, so every TrayPresence shares one value; it stays empty until
    // noteFirstTrayIcon sets it.
    static std::optional<bool> chosen;
    return chosen;
}

std::uint32_t internAtom(xcb_connection_t* xcb, const QByteArray& name)
{
    // only_if_exists is 0, so the server creates the atom if needed; a failed reply gives 0.
    const xcb_intern_atom_cookie_t cookie =
        xcb_intern_atom(xcb, 0, static_cast<std::uint16_t>(name.size()), name.constData());
    const std::unique_ptr<xcb_intern_atom_reply_t, decltype(&std::free)> reply(
        xcb_intern_atom_reply(xcb, cookie, nullptr), &std::free);
    return reply ? reply->atom : 0;
}

void addStructureEvents(xcb_connection_t* xcb, std::uint32_t window)
{
    const std::unique_ptr<xcb_get_window_attributes_reply_t, decltype(&std::free)> attributes(
        xcb_get_window_attributes_reply(xcb, xcb_get_window_attributes(xcb, window), nullptr),
        &std::free);
    if (!attributes)
        return;
    // Our client's mask on that window is shared with the rest of Qt: add, never replace.
    const std::uint32_t mask = attributes->your_event_mask | XCB_EVENT_MASK_STRUCTURE_NOTIFY;
    xcb_change_window_attributes(xcb, window, XCB_CW_EVENT_MASK, &mask);
    xcb_flush(xcb);
}

} // namespace

TrayPresence::TrayPresence(std::optional<QDBusConnection> bus, QObject* parent)
    : QObject(parent), m_bus(std::move(bus))
{
    // Without a connected bus no D-Bus state is set up, so m_statusNotifierHost stays false and
    // hostAlive with it.
    if (m_bus && m_bus->isConnected()) {
        const QString service = QString::fromLatin1(kWatcherService);
        m_watcher = new QDBusServiceWatcher(service, *m_bus,
                                            QDBusServiceWatcher::WatchForRegistration |
                                                QDBusServiceWatcher::WatchForUnregistration,
                                            this);
        connect(m_watcher, &QDBusServiceWatcher::serviceRegistered, this, [this] { queryHost(); });
        connect(m_watcher, &QDBusServiceWatcher::serviceUnregistered, this, [this] {
            m_watcherRegistered = false;
            setHost(false);
        });
        // A watcher may come up before the tray that hosts the items: ask again when it says so.
        m_bus->connect(service, QString::fromLatin1(kWatcherPath), service,
                       QStringLiteral("StatusNotifierHostRegistered"), this, SLOT(onHostChanged()));
        m_bus->connect(service, QString::fromLatin1(kWatcherPath), service,
                       QStringLiteral("StatusNotifierHostUnregistered"), this,
                       SLOT(onHostChanged()));
        // Hosts come and go without the watcher always telling: follow their names.
        m_hostGrace = new QTimer(this);
        // When the last host name goes, this waits hostGraceMs before calling the hosts gone, so a
        // host that restarts in that time does not flip availability.
        m_hostGrace->setSingleShot(true);
        m_hostGrace->setInterval(hostGraceMs);
        connect(m_hostGrace, &QTimer::timeout, this, [this] {
            // Checked again at timeout: a host that came back in the meantime keeps m_hostsGone
            // false.
            m_hostsGone = m_hostNames.isEmpty();
            report();
        });
        m_bus->connect(QStringLiteral("org.freedesktop.DBus"),
                       QStringLiteral("/org/freedesktop/DBus"),
                       QStringLiteral("org.freedesktop.DBus"), QStringLiteral("NameOwnerChanged"),
                       this, SLOT(onNameOwnerChanged(QString, QString, QString)));
        // NameOwnerChanged reports only later changes, so hosts already on the bus are listed
        // first.
        listHostNames();
        queryHost();
    }

    auto* x11 = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
    if (x11 && x11->connection()) {
        auto* xcb = x11->connection();
        m_xcb = xcb;
        int screen = 0;
        char* host = nullptr;
        int display = 0;
        // With nullptr it parses DISPLAY; ":0.1" gives screen 1 and so the selection
        // _NET_SYSTEM_TRAY_S1. If parsing fails, screen 0 is used.
        if (!xcb_parse_display(nullptr, &host, &display, &screen))
            screen = 0;
        std::free(host);
        xcb_screen_iterator_t roots = xcb_setup_roots_iterator(xcb_get_setup(xcb));
        // If the display has fewer screens than the number asked for, rem reaches 0 and the X11
        // side is skipped.
        for (int i = 0; i < screen && roots.rem > 0; ++i)
            xcb_screen_next(&roots);
        if (roots.rem > 0) {
            m_root = roots.data->root;
            m_selection = internAtom(xcb, "_NET_SYSTEM_TRAY_S" + QByteArray::number(screen));
            m_managerAtom = internAtom(xcb, "MANAGER");
            // A new tray announces itself to the root window; its end is its window's end.
            addStructureEvents(xcb, m_root);
            QCoreApplication::instance()->installNativeEventFilter(this);
            updateXembedOwner();
        }
    }
    // Taken after both sides are set up, so the starting state becomes the baseline whatever
    // report did during construction.
    m_lastReported = available();
}

TrayPresence::~TrayPresence()
{
    if (m_xcb && QCoreApplication::instance())
        QCoreApplication::instance()->removeNativeEventFilter(this);
}

bool TrayPresence::hostAlive() const
{
    return m_statusNotifierHost && !m_hostsGone;
}

bool TrayPresence::available() const
{
    const bool xembed = m_xembedOwner != 0;
    // Before Qt's choice is known: an XEmbed owner plus a registered watcher with no host gives
    // false, since Qt would pick the bus and nothing would show the icon.
    if (const std::optional<bool> bus = qtUsesBus())
        return *bus ? hostAlive() : xembed;
    // Qt will pick the bus whenever a watcher is registered, hosted or not.
    return hostAlive() || (xembed && !m_watcherRegistered);
}

void TrayPresence::listHostNames()
{
    const QDBusReply<QStringList> names = m_bus->interface()->registeredServiceNames();
    // A failed call leaves the set of names as it was.
    if (!names.isValid())
        return;
    for (const QString& name : names.value())
        if (name.startsWith(QLatin1String(kHostPrefix)))
            setHostName(name, true);
}

void TrayPresence::onNameOwnerChanged(const QString& name, const QString&, const QString& newOwner)
{
    // An empty new owner means the name was released.
    if (name.startsWith(QLatin1String(kHostPrefix)))
        setHostName(name, !newOwner.isEmpty());
}

void TrayPresence::setHostName(const QString& name, bool owned)
{
    if (owned) {
        m_hostNames.insert(name);
        m_hostNamesSeen = true;
        m_hostGrace->stop();
        m_hostsGone = false;
        // The watcher learns of the new host by its own way: ask it again.
        queryHost();
        report();
        return;
    }
    m_hostNames.remove(name);
    // Starts only after some host name was seen, so a desktop whose hosts never own such names is
    // never marked gone; a running timer is not restarted.
    if (m_hostNames.isEmpty() && m_hostNamesSeen && !m_hostGrace->isActive())
        m_hostGrace->start();
}

void TrayPresence::noteFirstTrayIcon()
{
    // The first call wins and records whether a watcher was registered at that moment; later calls
    // change nothing.
    if (!qtUsesBus())
        qtUsesBus() = m_watcherRegistered;
}

void TrayPresence::onHostChanged()
{
    queryHost();
}

void TrayPresence::queryHost()
{
    const QString service = QString::fromLatin1(kWatcherService);
    QDBusMessage get = QDBusMessage::createMethodCall(
        service, QString::fromLatin1(kWatcherPath),
        QStringLiteral("org.freedesktop.DBus.Properties"), QStringLiteral("Get"));
    get << service << QStringLiteral("IsStatusNotifierHostRegistered");
    // Asynchronous with a 2000 ms timeout; the watcher object deletes itself once finished.
    auto* call = new QDBusPendingCallWatcher(m_bus->asyncCall(get, 2000), this);
    connect(call, &QDBusPendingCallWatcher::finished, this, [this](QDBusPendingCallWatcher* done) {
        done->deleteLater();
        const QDBusPendingReply<QDBusVariant> reply = *done;
        if (reply.isError()) {
            // No watcher, or one that does not answer: nothing would show our icon.
            m_watcherRegistered =
                reply.error().type() != QDBusError::ServiceUnknown &&
                m_bus->interface()->isServiceRegistered(QString::fromLatin1(kWatcherService));
            setHost(false);
            return;
        }
        m_watcherRegistered = true;
        setHost(reply.value().variant().toBool());
    });
}

void TrayPresence::setHost(bool registered)
{
    m_statusNotifierHost = registered;
    report();
}

void TrayPresence::updateXembedOwner()
{
    auto* xcb = static_cast<xcb_connection_t*>(m_xcb);
    const std::unique_ptr<xcb_get_selection_owner_reply_t, decltype(&std::free)> reply(
        xcb_get_selection_owner_reply(xcb, xcb_get_selection_owner(xcb, m_selection), nullptr),
        &std::free);
    m_xembedOwner = reply ? reply->owner : 0;
    // Selecting structure events on the owner is what makes its DestroyNotify reach the filter
    // below.
    if (m_xembedOwner)
        addStructureEvents(xcb, m_xembedOwner);
    report();
}

void TrayPresence::report()
{
    const bool now = available();
    if (now == m_lastReported)
        return;
    m_lastReported = now;
    Q_EMIT availableChanged(now);
}

bool TrayPresence::nativeEventFilter(const QByteArray& eventType, void* message, qintptr*)
{
    if (eventType != "xcb_generic_event_t")
        return false;
    const auto* event = static_cast<const xcb_generic_event_t*>(message);
    // The mask strips the high bit X sets on events delivered through SendEvent, as a tray
    // manager's MANAGER announcement is.
    switch (event->response_type & 0x7f) {
    case XCB_CLIENT_MESSAGE: {
        const auto* client = static_cast<const xcb_client_message_event_t*>(message);
        // In a MANAGER message, data32[1] holds the selection atom, so only our screen's tray
        // selection triggers a refresh.
        if (client->type == m_managerAtom && client->data.data32[1] == m_selection)
            updateXembedOwner();
        break;
    }
    case XCB_DESTROY_NOTIFY: {
        const auto* destroyed = static_cast<const xcb_destroy_notify_event_t*>(message);
        // The nonzero test keeps a window id of 0 from ever matching.
        if (m_xembedOwner && destroyed->window == m_xembedOwner)
            updateXembedOwner();
        break;
    }
    default:
        break;
    }
    // Always false, so Qt still handles every event it sees here.
    return false;
}

} // namespace corvane
