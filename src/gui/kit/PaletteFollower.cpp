#include "gui/kit/PaletteFollower.h"

#include <QApplication>
#include <QEvent>
#include <QPointer>
#include <QWidget>

namespace corvane {

PaletteFollower& PaletteFollower::instance()
{
    static QPointer<PaletteFollower> follower;
    if (!follower)
        follower = new PaletteFollower(qApp);
    return *follower;
}

void PaletteFollower::follow(QWidget* widget, Recolor recolor)
{
    PaletteFollower& self = instance();
    if (!self.m_followed.contains(widget)) {
        widget->installEventFilter(&self);
        connect(widget, &QObject::destroyed, &self, [&self, widget] {
            self.m_followed.remove(widget);
            self.m_stale.remove(widget);
        });
    }
    self.m_followed.insert(widget, std::move(recolor));
}

void PaletteFollower::unfollow(QWidget* widget)
{
    PaletteFollower& self = instance();
    if (self.m_followed.remove(widget))
        widget->removeEventFilter(&self);
    self.m_stale.remove(widget);
    disconnect(widget, &QObject::destroyed, &self, nullptr);
}

bool PaletteFollower::eventFilter(QObject* watched, QEvent* event)
{
    auto* widget = static_cast<QWidget*>(watched);
    switch (event->type()) {
    // The application's change reaches a child as a change of the palette it inherits.
    case QEvent::ApplicationPaletteChange:
    case QEvent::PaletteChange:
        if (m_running)
            break; // its own recolouring
        // A hidden widget does no work: it catches up when it is shown.
        if (widget->isVisible())
            run(widget);
        else
            m_stale.insert(widget);
        break;
    case QEvent::Show:
        if (m_stale.remove(widget))
            run(widget);
        break;
    default:
        break;
    }
    return false;
}

void PaletteFollower::run(QWidget* widget)
{
    // A copy: the function may follow the widget again, replacing itself.
    const Recolor recolor = m_followed.value(widget);
    if (!recolor)
        return;
    m_running = true;
    recolor(widget);
    m_running = false;
}

} // namespace corvane
