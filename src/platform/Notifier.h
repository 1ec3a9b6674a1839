#pragma once

#include <QString>
#include <QtGlobal>

#include <functional>

namespace corvane {

// Posts desktop notifications. Every call returns at once; a notification that cannot be shown
// (no service, no permission) is dropped without a word.
class Notifier
{
public:
    // Critical asks the desktop to keep the notification until the user has seen it.
    enum class Urgency
    {
        normal,
        critical
    };
    // Names one post for withdraw() and the activation handler; 0 names none.
    using Ticket = quint64;

    virtual ~Notifier() = default;
    virtual Ticket post(const QString& title, const QString& body, Urgency urgency) = 0;
    // One more choice on the notification (key for the handler, text for the button), where the
    // desktop shows choices; elsewhere, and by default, the plain post.
    struct Action
    {
        QString key;
        QString text;
    };
    virtual Ticket postWithAction(const QString& title, const QString& body, Urgency urgency,
                                  const Action& action)
    {
        static_cast<void>(action);
        return post(title, body, urgency);
    }
    // Takes a posted notification off the screen, if it is still there.
    virtual void withdraw(Ticket ticket) { static_cast<void>(ticket); }
    // Called on the main thread when the user opens a posted notification (clicks it, or
    // chooses its "Open" action).
    void setActivationHandler(std::function<void(Ticket)> handler)
    {
        m_activated = std::move(handler);
    }

    // Called on the main thread when the user chooses a post's extra action.
    void setActionHandler(std::function<void(Ticket, const QString&)> handler)
    {
        m_actionChosen = std::move(handler);
    }

protected:
    void activated(Ticket ticket) const
    {
        if (m_activated)
            m_activated(ticket);
    }
    void actionChosen(Ticket ticket, const QString& key) const
    {
        if (m_actionChosen)
            m_actionChosen(ticket, key);
    }

private:
    std::function<void(Ticket)> m_activated;
    std::function<void(Ticket, const QString&)> m_actionChosen;
};

class NullNotifier : public Notifier
{
public:
    Ticket post(const QString&, const QString&, Urgency) override { return 0; }
};

} // namespace corvane
