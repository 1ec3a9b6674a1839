#pragma once

#include "gui/kit/Presentation.h"

#include <QString>
#include <QUuid>

namespace corvane {

// What the detail sheet shows: a status word and the tone it is drawn in, chosen by whoever
// made the item from the status itself. Every item made is a new item, even with equal texts.
struct MonitorDetailItem
{
    QUuid id = QUuid::createUuid();
    QString title;
    QString status;
    Tone tone;
    QString details;

    [[nodiscard]] static MonitorDetailItem make(QString title, QString status, Tone tone,
                                                QString details)
    {
        return MonitorDetailItem{QUuid::createUuid(), std::move(title), std::move(status),
                                 std::move(tone), std::move(details)};
    }
};

} // namespace corvane
