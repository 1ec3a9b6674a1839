#pragma once

#include <QEvent>
#include <QObject>

namespace corvane::test {

// Counts the events of one type an object receives (paints of a widget, repaint requests of a
// window) without the object keeping a count for tests.
class EventCounter : public QObject
{
public:
    EventCounter(QObject* target, QEvent::Type type) : QObject(target), m_type(type)
    {
        target->installEventFilter(this);
    }

    [[nodiscard]] int count() const { return m_count; }

protected:
    bool eventFilter(QObject* /*watched*/, QEvent* event) override
    {
        if (event->type() == m_type)
            ++m_count;
        return false;
    }

private:
    QEvent::Type m_type;
    int m_count = 0;
};

} // namespace corvane::test
