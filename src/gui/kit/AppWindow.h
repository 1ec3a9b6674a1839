#pragma once

#include <QMetaType>
#include <QString>

namespace corvane {

// The windows the app opens beside its panel, one of each at most.
enum class AppWindow
{
    settings,
    diagnostics,
    problems,
    history
};

// The window's object name ("monitor-settings", …), the one name others see it by.
[[nodiscard]] QString appWindowId(AppWindow window);

} // namespace corvane

Q_DECLARE_METATYPE(corvane::AppWindow)
