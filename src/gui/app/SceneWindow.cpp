/*
 * Maps each app window kind to its title, sizes and Escape behaviour. It builds a parentless
 * top-level window that wraps one content widget with no margins and deletes itself when closed.
 */
#include "gui/app/SceneWindow.h"

#include <QCoreApplication>
#include <QKeyEvent>
#include <QVBoxLayout>

namespace corvane {

SceneInfo sceneInfo(AppWindow window)
{
    switch (window) {
    case AppWindow::settings:
        return SceneInfo{window,
                         QCoreApplication::translate("SceneWindow", "Corvane Monitor Settings"),
                         QSize(880, 750), QSize(780, 640)};
    case AppWindow::diagnostics:
        return SceneInfo{window, QCoreApplication::translate("SceneWindow", "Server Diagnostics"),
                         QSize(760, 600), QSize(650, 450), true};
    case AppWindow::problems:
        return SceneInfo{window, QCoreApplication::translate("SceneWindow", "Problems"),
                         QSize(640, 360), QSize(), true};
    case AppWindow::history:
        return SceneInfo{window, QCoreApplication::translate("SceneWindow", "History"),
                         QSize(820, 560), QSize(), true};
    }
    // Reached only for a value outside the listed cases: no title, and all sizes empty.
    return SceneInfo{window, {}, {}, {}};
}

SceneWindow::SceneWindow(const SceneInfo& info, QWidget* content)
    : QWidget(nullptr, Qt::Window), m_scene(info.window), m_closesOnEscape(info.closesOnEscape)
{
    setObjectName(appWindowId(info.window));
    // Closing schedules deletion of the window, and with it the content widget that the layout
    // parents to it.
    setAttribute(Qt::WA_DeleteOnClose);
    setWindowTitle(info.title);
    // An empty minimumSize, as for problems and history, leaves Qt's default minimum in place.
    if (!info.minimumSize.isEmpty())
        setMinimumSize(info.minimumSize);
    resize(info.defaultSize);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    // The window's own minimum is the only one: content never makes it larger.
    layout->setSizeConstraint(QLayout::SetNoConstraint);
    layout->addWidget(content);
}

void SceneWindow::keyPressEvent(QKeyEvent* event)
{
    // Reaches the window only when the focused part had no use for the key.
    if (event->key() == Qt::Key_Escape && m_closesOnEscape &&
        event->modifiers() == Qt::NoModifier) {
        event->accept();
        close();
        return;
    }
    QWidget::keyPressEvent(event);
}

} // namespace corvane
