#pragma once

#include "platform/Notifier.h"

#include <QList>
#include <QString>

namespace corvane::test {

// Keeps every notification instead of showing it, so tests can read what would have been posted
// and withdrawn, and open one as a click would.
class RecordingNotifier : public Notifier
{
public:
    struct Posted
    {
        QString title;
        QString body;
        Urgency urgency = Urgency::normal;
        friend bool operator==(const Posted&, const Posted&) = default;
    };

    // The ticket of a post is its position in posted(), counted from 1 (clear() does not reset it).
    Ticket post(const QString& title, const QString& body, Urgency urgency) override
    {
        m_posted.append({title, body, urgency});
        return ++m_tickets;
    }
    void withdraw(Ticket ticket) override { m_withdrawn.append(ticket); }
    void open(Ticket ticket) const { activated(ticket); }

    [[nodiscard]] const QList<Posted>& posted() const { return m_posted; }
    [[nodiscard]] const QList<Ticket>& withdrawn() const { return m_withdrawn; }
    [[nodiscard]] Ticket lastTicket() const { return m_tickets; }
    void clear()
    {
        m_posted.clear();
        m_withdrawn.clear();
    }

private:
    QList<Posted> m_posted;
    QList<Ticket> m_withdrawn;
    Ticket m_tickets = 0;
};

} // namespace corvane::test
