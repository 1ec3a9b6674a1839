#pragma once

#include "records/HealthReport.h"
#include "records/ServerProfile.h"

#include <QByteArray>
#include <QString>

#include <QCoro/QCoroTask>

#include <optional>
#include <variant>

namespace corvane {

// Why one run of a source brought no report. The source says what happened; the monitor turns
// it into the text, hint and failure kind a person sees.
struct SourceFailure
{
    enum class Kind
    {
        invalidSettings,   // the profile cannot be run as it is; nothing was started
        couldNotStart,     // the source's client could not be started
        failed,            // it ran and failed: its message, and its exit status if it exited
        timedOut,          // stopped at the run limit; its message is what it had said by then
        tooLarge,          // stopped for answering more than one run may hold
        overBudget,        // stopped for holding the most when all runs held too much together
        notReport,         // it answered, but not with a health report
        unsupportedSchema, // it answered with a report of a schema this version does not read
        cancelled          // stopped before it ended, by whoever owns the run
    };

    [[nodiscard]] static SourceFailure
    of(Kind kind, QString message = {}, std::optional<int> exitStatus = {}, QByteArray answer = {})
    {
        SourceFailure failure;
        failure.kind = kind;
        failure.message = std::move(message);
        failure.exitStatus = exitStatus;
        failure.answer = std::move(answer);
        return failure;
    }

    Kind kind = Kind::failed;
    // The line to show: the client's own message, or the decoder's for notReport.
    QString message;
    std::optional<int> exitStatus;
    // What it answered, for notReport: the hint quotes its first line.
    QByteArray answer;

    friend bool operator==(const SourceFailure&, const SourceFailure&) = default;
};

// A decoded report (service policy not yet applied), or why there is none.
using SourceOutcome = std::variant<HealthReport, SourceFailure>;

// Where a server's health comes from: one run per profile and refresh, with no state of its own
// the monitor depends on. The monitor limits how many runs go at once and drops the outcome of a
// run whose profile was saved or removed meanwhile.
class HealthSource
{
public:
    virtual ~HealthSource() = default;

    // One run for the profile. The source must outlive every task it returned.
    [[nodiscard]] virtual QCoro::Task<SourceOutcome> fetch(ServerProfile profile) const = 0;
};

} // namespace corvane
