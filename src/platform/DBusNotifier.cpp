#include "platform/DBusNotifier.h"

#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QPointer>
#include <QStringList>
#include <QUrl>
#include <QVariantMap>

namespace corvane {

namespace {

const QString kService = QStringLiteral("org.freedesktop.Notifications");
const QString kPath = QStringLiteral("/org/freedesktop/Notifications");
const QString kInterface = QStringLiteral("org.freedesktop.Notifications");

} // namespace

DBusNotifier::DBusNotifier() : DBusNotifier(QDBusConnection::sessionBus()) {}

DBusNotifier::DBusNotifier(QDBusConnection connection) : m_connection(std::move(connection))
{
    if (!m_connection.isConnected())
        return;
    // QtDBus offers signal subscriptions by slot signature only.
    m_connection.connect(kService, kPath, kInterface, QStringLiteral("ActionInvoked"), this,
                         SLOT(onActionInvoked(uint, QString)));
    m_connection.connect(kService, kPath, kInterface, QStringLiteral("NotificationClosed"), this,
                         SLOT(onNotificationClosed(uint, uint)));
}

DBusNotifier::~DBusNotifier() = default;

void DBusNotifier::setIconFile(const QString& path)
{
    m_iconFile = path;
}

QString DBusNotifier::escapeMarkup(const QString& text)
{
    QString out;
    out.reserve(text.size());
    for (QChar c : text) {
        if (c == QLatin1Char('&'))
            out += QStringLiteral("&amp;");
        else if (c == QLatin1Char('<'))
            out += QStringLiteral("&lt;");
        else if (c == QLatin1Char('>'))
            out += QStringLiteral("&gt;");
        else
            out += c;
    }
    return out;
}

Notifier::Ticket DBusNotifier::post(const QString& title, const QString& text, Urgency urgency)
{
    return send(title, text, urgency, std::nullopt);
}

Notifier::Ticket DBusNotifier::postWithAction(const QString& title, const QString& text,
                                              Urgency urgency, const Action& action)
{
    return send(title, text, urgency, action);
}

Notifier::Ticket DBusNotifier::send(const QString& title, const QString& text, Urgency urgency,
                                    const std::optional<Action>& extra)
{
    if (!m_connection.isConnected())
        return 0;
    const Ticket ticket = ++m_lastTicket;
    // ssh ends its error texts with a line break; a daemon would show it as an empty line.
    QString body = text;
    while (body.endsWith(QLatin1Char('\n')) || body.endsWith(QLatin1Char('\r')))
        body.chop(1);
    const QVariantMap hints{
        {QStringLiteral("desktop-entry"), QString::fromLatin1(desktopEntry)},
        {QStringLiteral("urgency"),
         QVariant::fromValue(uchar(urgency == Urgency::critical ? 2 : 1))},
    };
    // A file goes as a percent-encoded file:// URI in the icon's place, which every server we
    // know reads. Not as the image-path hint: LXQt's 1.2 server reads that as pixel data and
    // then shows no icon at all.
    const QString icon = m_iconFile.isEmpty()
                             ? QString::fromLatin1(appIcon)
                             : QString::fromLatin1(QUrl::fromLocalFile(m_iconFile).toEncoded());
    // Ask what the server does with markup and actions on every post: the daemon may have been
    // replaced.
    const QDBusMessage capabilities = QDBusMessage::createMethodCall(
        kService, kPath, kInterface, QStringLiteral("GetCapabilities"));
    auto* watcher =
        new QDBusPendingCallWatcher(m_connection.asyncCall(capabilities, 10000), nullptr);
    QDBusConnection connection = m_connection;
    QPointer<DBusNotifier> self(this);
    QObject::connect(
        watcher, &QDBusPendingCallWatcher::finished, watcher,
        [connection, title, body, hints, icon, self, ticket, extra](QDBusPendingCallWatcher* call) {
            call->deleteLater();
            const QDBusPendingReply<QStringList> reply = *call;
            if (reply.isError())
                return;
            const bool markup = reply.value().contains(QStringLiteral("body-markup"));
            // A click runs the default action; servers that draw actions as
            // buttons show it as "Open" (a second, named action would show twice).
            QStringList actions{QStringLiteral("default"), tr("Open")};
            if (extra && self && reply.value().contains(QStringLiteral("actions"))) {
                actions << extra->key << extra->text;
                self->m_offered.insert(ticket, extra->key);
            }
            QDBusMessage notify = QDBusMessage::createMethodCall(kService, kPath, kInterface,
                                                                 QStringLiteral("Notify"));
            notify << QString::fromLatin1(appName) << quint32(0) << icon << title
                   << (markup ? escapeMarkup(body) : body) << actions << hints << qint32(-1);
            auto* posting = new QDBusPendingCallWatcher(
                QDBusConnection(connection).asyncCall(notify, 10000), nullptr);
            QObject::connect(posting, &QDBusPendingCallWatcher::finished, posting,
                             [self, ticket](QDBusPendingCallWatcher* answered) {
                                 answered->deleteLater();
                                 const QDBusPendingReply<uint> id = *answered;
                                 if (self && !id.isError())
                                     self->posted(ticket, id.value());
                             });
        });
    return ticket;
}

void DBusNotifier::posted(Ticket ticket, uint id)
{
    if (m_withdrawn.remove(ticket)) {
        m_connection.asyncCall(QDBusMessage::createMethodCall(kService, kPath, kInterface,
                                                              QStringLiteral("CloseNotification"))
                               << id);
        return;
    }
    m_tickets.insert(id, ticket);
    if (m_earlyClicks.removeAll(id) > 0)
        activated(ticket);
}

void DBusNotifier::withdraw(Ticket ticket)
{
    if (ticket == 0 || !m_connection.isConnected())
        return;
    m_offered.remove(ticket);
    for (auto it = m_tickets.begin(); it != m_tickets.end(); ++it)
        if (it.value() == ticket) {
            const uint id = it.key();
            m_tickets.erase(it);
            m_connection.asyncCall(
                QDBusMessage::createMethodCall(kService, kPath, kInterface,
                                               QStringLiteral("CloseNotification"))
                << id);
            return;
        }
    // Not answered yet (or already gone: then nothing comes and the mark is never read).
    if (ticket <= m_lastTicket)
        m_withdrawn.insert(ticket);
}

void DBusNotifier::onActionInvoked(uint id, const QString& action)
{
    if (action != QLatin1String("default")) {
        // Only a post of ours has an action of ours; the signal reaches every listener.
        if (const auto it = m_tickets.constFind(id);
            it != m_tickets.cend() && m_offered.value(*it) == action)
            actionChosen(*it, action);
        return;
    }
    const auto it = m_tickets.constFind(id);
    if (it != m_tickets.cend()) {
        activated(*it);
        return;
    }
    m_earlyClicks.append(id);
    if (m_earlyClicks.size() > 16)
        m_earlyClicks.removeFirst();
}

void DBusNotifier::onNotificationClosed(uint id, uint reason)
{
    static_cast<void>(reason);
    m_offered.remove(m_tickets.value(id));
    m_tickets.remove(id);
}

} // namespace corvane
