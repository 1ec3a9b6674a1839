/*
 * Builds variants of a stored JSON document by replacing or removing one value at a dotted path,
 * writes the result back compactly, and turns such a path into the form error messages use. with
 * and without both go through editedValue, which copies its way down the path and rebuilds each
 * level on the way back up; compact then writes the edited top level, and pathText gives the
 * location the decoder's messages are expected to name.
 */
#pragma once

#include "Printers.h"

#include "records/HealthReport.h"
#include "records/HealthReportJson.h"
#include "records/ServerProfile.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonValue>
#include <QMetaType>
#include <QStringList>
#include <QTest>

#include <optional>

namespace corvane::test {

// Replaces (or, with no value, removes) what sits at a dotted path such as "checks.41.status";
// numeric steps index arrays.
inline QJsonValue editedValue(const QJsonValue& node, QStringList path,
                              const std::optional<QJsonValue>& value)
{
    // Each call consumes one step and recurses on the rest, so path must not be empty; in an array
    // a step that is not a number reads as index 0.
    const QString step = path.takeFirst();
    if (node.isArray()) {
        QJsonArray array = node.toArray();
        const qsizetype i = step.toLongLong();
        if (!path.isEmpty())
            array[i] = editedValue(array.at(i), path, value);
        else if (value)
            array[i] = *value;
        else
            array.removeAt(i);
        return array;
    }
    // Any node that is not an array is handled as an object, and a missing key yields an empty
    // object, so a path can reach into a key that did not exist before.
    QJsonObject object = node.toObject();
    if (!path.isEmpty())
        object[step] = editedValue(object.value(step), path, value);
    else if (value)
        object[step] = *value;
    else
        object.remove(step);
    return object;
}

inline QByteArray compact(const QJsonValue& value)
{
    // Only an array or an object can be written; any other value comes out as "{}".
    return value.isArray() ? QJsonDocument(value.toArray()).toJson(QJsonDocument::Compact)
                           : QJsonDocument(value.toObject()).toJson(QJsonDocument::Compact);
}

inline QByteArray with(const QJsonValue& base, const QString& path, const QJsonValue& value)
{
    return compact(editedValue(base, path.split(QLatin1Char('.')), value));
}

inline QByteArray without(const QJsonValue& base, const QString& path)
{
    return compact(editedValue(base, path.split(QLatin1Char('.')), std::nullopt));
}

// The error texts' form of a dotted path: "checks.41.status" is "checks"[41]."status".
inline QString pathText(const QString& dotted)
{
    QString out;
    for (const QString& step : dotted.split(QLatin1Char('.'))) {
        bool isIndex = false;
        // A step that parses as an integer becomes an index in brackets, with no dot before it.
        step.toLongLong(&isIndex);
        if (isIndex) {
            out += QLatin1Char('[') + step + QLatin1Char(']');
        } else {
            if (!out.isEmpty())
                out += QLatin1Char('.');
            out += QLatin1Char('"') + step + QLatin1Char('"');
        }
    }
    return out;
}

} // namespace corvane::test
