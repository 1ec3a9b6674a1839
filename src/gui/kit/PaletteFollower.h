#pragma once

#include <QHash>
#include <QObject>
#include <QSet>

#include <functional>

class QWidget;

namespace corvane {

// Keeps colours a view took from the palette of the moment (a tinted label, a drawn symbol, a
// style sheet's fill) up to date: when the application palette changes, each followed widget's
// recolour function runs, at once while the widget is visible, else when it is next shown.
class PaletteFollower : public QObject
{
    Q_OBJECT

public:
    using Recolor = std::function<void(QWidget*)>;

    // Replaces what the widget had before; followed until it is destroyed or unfollowed.
    static void follow(QWidget* widget, Recolor recolor);
    static void unfollow(QWidget* widget);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    using QObject::QObject;
    static PaletteFollower& instance();
    void run(QWidget* widget);

    QHash<QWidget*, Recolor> m_followed;
    QSet<QWidget*> m_stale;
    bool m_running = false;
};

} // namespace corvane
