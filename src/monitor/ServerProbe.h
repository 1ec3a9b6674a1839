#pragma once

#include "monitor/FailureHint.h"
#include "probe/SSHRunner.h"
#include "records/HealthReport.h"
#include "records/ServerProfile.h"

#include <QString>

#include <QCoro/QCoroTask>

#include <optional>

namespace corvane {

// One run of a profile's health command, read as the monitor reads it: a report with the
// service policy applied, or the error text, and what to do about the error.
struct ProbeOutcome
{
    std::optional<HealthReport> report;
    std::optional<QString> error;
    std::optional<QString> hint;
    // What kind of failure ssh's message and exit status tell of; none for other errors.
    std::optional<FailureKind> failure;

    friend bool operator==(const ProbeOutcome&, const ProbeOutcome&) = default;
};

// Runs the profile's command once and decodes its output; stores nothing, notifies nobody.
// The runner must stay alive until the task has finished.
[[nodiscard]] QCoro::Task<ProbeOutcome> probeServer(const SSHRunner& runner, ServerProfile profile);

// What one finished run means, without running anything: the decoding half of probeServer.
[[nodiscard]] ProbeOutcome readOutcome(const SSHOutcome& outcome, const ServerProfile& profile);

} // namespace corvane
