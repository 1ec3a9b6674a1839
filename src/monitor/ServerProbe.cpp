/*
 * Turns a finished health-source run into the monitor's ProbeOutcome. A report goes through the
 * service policy. A failure becomes error text, with a hint and failure kind where they apply, and
 * a cancelled run keeps no error. probeServer awaits the source's fetch and passes the result to
 * readOutcome. The ssh overloads first wrap the runner or outcome in an SshHealthSource.
 */
#include "monitor/ServerProbe.h"

#include "monitor/FailureHint.h"
#include "monitor/ServicePolicy.h"
#include "sources/SshHealthSource.h"

namespace corvane {

ProbeOutcome readOutcome(const SourceOutcome& outcome, const ServerProfile& profile)
{
    ProbeOutcome read;
    if (const HealthReport* report = std::get_if<HealthReport>(&outcome)) {
        read.report = applyServicePolicy(*report, profile);
        return read;
    }
    // The failure's message is the error by default; the cases below may replace it or clear it.
    const SourceFailure& failure = std::get<SourceFailure>(outcome);
    read.error = failure.message;
    // Its messages say what to do already; ssh's advice does not apply to HTTP.
    if (profile.kind == SourceKind::alertmanager) {
        read.cancelled = failure.kind == SourceFailure::Kind::cancelled;
        if (read.cancelled)
            read.error.reset();
        return read;
    }
    switch (failure.kind) {
    case SourceFailure::Kind::notReport:
        read.hint = notReportHint(failure.answer);
        break;
    case SourceFailure::Kind::unsupportedSchema:
        // The raw message is swapped for the ssh invalid-response text, with no hint.
        read.error = SSHError::invalidResponse().errorDescription();
        break;
    case SourceFailure::Kind::failed:
    case SourceFailure::Kind::timedOut:
    case SourceFailure::Kind::tooLarge:
    case SourceFailure::Kind::overBudget:
        // The hint and the failure kind are both read from the same message and exit status.
        read.hint = failureHint(failure.message, failure.exitStatus, profile);
        read.failure = classifyFailure(failure.message, failure.exitStatus);
        break;
    case SourceFailure::Kind::cancelled:
        read.error.reset();
        read.cancelled = true;
        break;
    case SourceFailure::Kind::invalidSettings:
    // These keep the raw message as the error, with neither hint nor failure kind.
    case SourceFailure::Kind::couldNotStart:
        break;
    }
    return read;
}

ProbeOutcome readOutcome(const SSHOutcome& outcome, const ServerProfile& profile)
{
    return readOutcome(SshHealthSource::read(outcome), profile);
}

QCoro::Task<ProbeOutcome> probeServer(const HealthSource& source, ServerProfile profile)
{
    const SourceOutcome outcome = co_await source.fetch(profile);
    co_return readOutcome(outcome, profile);
}

QCoro::Task<ProbeOutcome> probeServer(const SSHRunner& runner, ServerProfile profile)
{
    // The source lives in this coroutine frame, so it outlives the awaited fetch as probeServer
    // requires.
    const SshHealthSource source(runner);
    co_return co_await probeServer(source, std::move(profile));
}

} // namespace corvane
