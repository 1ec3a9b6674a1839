#pragma once

#include "monitor/FailureHint.h"
#include "probe/SSHRunner.h"
#include "records/HealthReport.h"
#include "records/ServerProfile.h"
#include "sources/HealthSource.h"

#include <QString>

#include <QCoro/QCoroTask>

#include <optional>

namespace corvane {

// One run of a profile's health source, read as the monitor reads it: a report with the service
// policy applied, or the error text, and what to do about the error.
struct ProbeOutcome
{
    std::optional<HealthReport> report;
    std::optional<QString> error;
    std::optional<QString> hint;
    // What kind of failure the client's message and exit status tell of; none for other errors.
    std::optional<FailureKind> failure;
    // The run was stopped before it ended: there is nothing to show for it.
    bool cancelled = false;

    friend bool operator==(const ProbeOutcome&, const ProbeOutcome&) = default;
};

// Runs the profile once on the source and reads the outcome; stores nothing, notifies nobody.
// The source must stay alive until the task has finished.
[[nodiscard]] QCoro::Task<ProbeOutcome> probeServer(const HealthSource& source,
                                                    ServerProfile profile);
// The same over ssh with this runner.
[[nodiscard]] QCoro::Task<ProbeOutcome> probeServer(const SSHRunner& runner, ServerProfile profile);

// What one finished run means, without running anything: the reading half of probeServer.
[[nodiscard]] ProbeOutcome readOutcome(const SourceOutcome& outcome, const ServerProfile& profile);
// The same for one finished ssh run.
[[nodiscard]] ProbeOutcome readOutcome(const SSHOutcome& outcome, const ServerProfile& profile);

} // namespace corvane
