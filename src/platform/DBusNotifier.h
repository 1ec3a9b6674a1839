#pragma once

#include "platform/Notifier.h"

#include <QDBusConnection>
#include <QHash>
#include <QList>
#include <QObject>
#include <QSet>
#include <QString>

#include <optional>

namespace corvane {

// Desktop notifications through org.freedesktop.Notifications on the session bus. Every call
// is asynchronous. The service has no permission model, so permission counts as granted; with
// no bus or no service the notification is dropped. Each post carries a default action, and an
// "Open" one where the server lists "actions"; the server's ActionInvoked reports the click.
class DBusNotifier : public QObject, public Notifier
{
    Q_OBJECT

public:
    DBusNotifier();
    explicit DBusNotifier(QDBusConnection connection);
    ~DBusNotifier() override;

    Ticket post(const QString& title, const QString& body, Urgency urgency) override;
    // The action goes after "Open", only where the server lists "actions".
    Ticket postWithAction(const QString& title, const QString& body, Urgency urgency,
                          const Action& action) override;
    // CloseNotification with the id the server gave; asked for before the server answered the
    // post, it is sent with that answer.
    void withdraw(Ticket ticket) override;

    // A picture of the app's icon (an absolute path to a PNG or SVG), for desktops whose icon
    // theme has no appIcon: posts then carry the file as their icon, so the server shows it
    // instead of its placeholder. Empty: posts name the icon.
    void setIconFile(const QString& path);
    [[nodiscard]] const QString& iconFile() const { return m_iconFile; }

    static constexpr auto appName = "Corvane Monitor";
    // The icon name and the desktop entry (without ".desktop") the package installs.
    static constexpr auto appIcon = "corvane-monitor";
    static constexpr auto desktopEntry = "corvane-monitor";

    // The body may be taken as markup by the server; remote text must show as written.
    [[nodiscard]] static QString escapeMarkup(const QString& text);

private Q_SLOTS:
    void onActionInvoked(uint id, const QString& action);
    void onNotificationClosed(uint id, uint reason);

private:
    Ticket send(const QString& title, const QString& text, Urgency urgency,
                const std::optional<Action>& extra);
    void posted(Ticket ticket, uint id);

    QDBusConnection m_connection;
    QString m_iconFile;
    Ticket m_lastTicket = 0;
    // Server ids of posts that may still be on screen, and the tickets withdrawn before the
    // server answered their post.
    QHash<uint, Ticket> m_tickets;
    QSet<Ticket> m_withdrawn;
    // The extra action each post offered, by ticket: no other key is taken as a choice.
    QHash<Ticket, QString> m_offered;
    // Clicks on ids whose Notify reply had not come in yet (a click can overtake it); the
    // signal reaches every listener, so other programs' ids land here too: kept few.
    QList<uint> m_earlyClicks;
};

} // namespace corvane
