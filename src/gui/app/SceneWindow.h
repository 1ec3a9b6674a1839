#pragma once

#include "gui/kit/AppWindow.h"

#include <QSize>
#include <QString>
#include <QWidget>

namespace corvane {

// The fixed facts of a window the panel opens.
struct SceneInfo
{
    AppWindow window;
    QString title;
    QSize defaultSize;
    QSize minimumSize; // empty: no minimum
    // A window that holds no edits of its own closes on Escape.
    bool closesOnEscape = false;
};

[[nodiscard]] SceneInfo sceneInfo(AppWindow window);

// A top-level window for one scene; it lives only while open.
class SceneWindow : public QWidget
{
    Q_OBJECT

public:
    SceneWindow(const SceneInfo& info, QWidget* content);

    [[nodiscard]] AppWindow scene() const { return m_scene; }

protected:
    void keyPressEvent(QKeyEvent* event) override;

private:
    AppWindow m_scene;
    bool m_closesOnEscape;
};

} // namespace corvane
