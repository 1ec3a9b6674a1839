#pragma once

#include "records/HealthReport.h"
#include "records/Result.h"

#include <QByteArray>
#include <QJsonObject>

#include <variant>

namespace corvane {

// Strict decode of the one document a health command prints. The error is a single line such as
// Invalid health report: "checks"[41]."status" is "unknown" (expected "ok", "warn" or "fail").
// A key that appears twice in one object keeps its last value (the reader's rule); nothing else
// about repeated keys is checked.
[[nodiscard]] Result<HealthReport> decodeHealthReport(const QByteArray& bytes);

// Why a health command's output is no report this version can use.
struct ReportDecodeError
{
    enum class Kind
    {
        invalid,          // not a health report; message is the decoder's line
        unsupportedSchema // a well-formed report of a schema other than 1
    };
    Kind kind = Kind::invalid;
    QString message;
    qint64 schema = 0; // the schema the report names, for unsupportedSchema

    friend bool operator==(const ReportDecodeError&, const ReportDecodeError&) = default;
};

// The full decode, then the schema this version reads: a document that is both malformed and of
// another schema reads as malformed, with the decoder's line.
[[nodiscard]] std::variant<HealthReport, ReportDecodeError>
decodeSupportedHealthReport(const QByteArray& bytes);

// The document form of a report, absent optional keys omitted.
[[nodiscard]] QJsonObject encodeHealthReport(const HealthReport& report);

} // namespace corvane
