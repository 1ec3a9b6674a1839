#pragma once

#include <QString>

namespace corvane {

// Posts one desktop notification. Returns at once; a notification that cannot be shown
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

    virtual ~Notifier() = default;
    virtual void post(const QString& title, const QString& body, Urgency urgency) = 0;
};

class NullNotifier : public Notifier
{
public:
    void post(const QString&, const QString&, Urgency) override {}
};

} // namespace corvane
