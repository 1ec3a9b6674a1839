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
        // The key of the extra action it offers, if any.
        QString action{};
        friend bool operator==(const Posted&, const Posted&) = default;
    };

    // The ticket of a post is its position in posted(), counted from 1 (clear() does not reset it).
    Ticket post(const QString& title, const QString& body, Urgency urgency) override
    {
        m_posted.append({title, body, urgency});
        return ++m_tickets;
    }
    Ticket postWithAction(const QString& title, const QString& body, Urgency urgency,
                          const Action& action) override
    {
        m_posted.append({title, body, urgency, action.key});
        return ++m_tickets;
    }
    void withdraw(Ticket ticket) override { m_withdrawn.append(ticket); }
    void open(Ticket ticket) const { activated(ticket); }
    // As a click on the post's extra action.
    void choose(Ticket ticket, const QString& key) const { actionChosen(ticket, key); }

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
