#pragma once

#include "gui/panel/RowFrame.h"

#include "monitor/ServerResult.h"
#include "records/ServerProfile.h"

#include <QDateTime>

#include <optional>

class QLabel;

namespace corvane {

class ElidedLabel;
class MiniSpinner;

// One server's row in the panel. Its widgets are made once; a change of the server's result or
// of the selection updates their texts, icons and visibility in place, since a refresh changes
// every row twice and a large fleet would otherwise rebuild hundreds of widgets per second.
class ServerRow : public RowFrame
{
    Q_OBJECT

public:
    explicit ServerRow(QWidget* parent = nullptr);

    // now and the interval decide whether the row marks its report as old news; snoozeMark is
    // the muted note of a server whose alerts are snoozed.
    void render(const ServerProfile& profile, const std::optional<ServerResult>& result,
                bool selected, qint64 intervalMinutes, const QDateTime& now,
                const std::optional<QString>& snoozeMark = std::nullopt);
    // How often render() ran; tests tell from it which rows an update touched.
    [[nodiscard]] quint64 renderCount() const { return m_renders; }

private:
    QLabel* m_icon = nullptr;
    ElidedLabel* m_name = nullptr;
    ElidedLabel* m_host = nullptr;
    MiniSpinner* m_spinner = nullptr;
    QLabel* m_okCount = nullptr;
    QLabel* m_uptime = nullptr;
    QLabel* m_checkmark = nullptr;
    QLabel* m_staleMark = nullptr;
    QLabel* m_snoozeMark = nullptr;
    quint64 m_renders = 0;
};

} // namespace corvane
