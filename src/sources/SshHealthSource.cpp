/*
 * Turns one ssh run into a source outcome. fetch runs the profile's remote command through a copy
 * of the runner, and read maps what came back. Printed output is decoded as a health report. A
 * launch failure becomes couldNotStart. For an ssh error, failureKind maps its kind, and its
 * description and exit status are kept.
 */
#include "sources/SshHealthSource.h"

#include "records/HealthReportJson.h"

namespace corvane {

namespace {

// A runner's invalidResponse becomes unsupportedSchema. The return after the switch covers a value
// outside the listed enumerators.
SourceFailure::Kind failureKind(SSHError::Kind kind)
{
    switch (kind) {
    case SSHError::Kind::process:
        return SourceFailure::Kind::failed;
    case SSHError::Kind::timedOut:
        return SourceFailure::Kind::timedOut;
    case SSHError::Kind::tooLarge:
        return SourceFailure::Kind::tooLarge;
    case SSHError::Kind::overBudget:
        return SourceFailure::Kind::overBudget;
    case SSHError::Kind::invalidSettings:
        return SourceFailure::Kind::invalidSettings;
    case SSHError::Kind::invalidResponse:
        return SourceFailure::Kind::unsupportedSchema;
    }
    return SourceFailure::Kind::failed;
}

} // namespace

SourceOutcome SshHealthSource::read(const SSHOutcome& outcome)
{
    if (const QByteArray* output = std::get_if<QByteArray>(&outcome)) {
        std::variant<HealthReport, ReportDecodeError> decoded =
            decodeSupportedHealthReport(*output);
        if (HealthReport* report = std::get_if<HealthReport>(&decoded))
            return std::move(*report);
        const ReportDecodeError& error = std::get<ReportDecodeError>(decoded);
        // An unsupported schema carries no message or answer. Any other decode error keeps the
        // decoder's message and the whole output, so the hint can quote its first line.
        if (error.kind == ReportDecodeError::Kind::unsupportedSchema)
            return SourceFailure::of(SourceFailure::Kind::unsupportedSchema);
        return SourceFailure::of(SourceFailure::Kind::notReport, error.message, {}, *output);
    }
    if (const PlatformError* error = std::get_if<PlatformError>(&outcome))
        return SourceFailure::of(SourceFailure::Kind::couldNotStart, error->description);
    const SSHError& error = std::get<SSHError>(outcome);
    return SourceFailure::of(failureKind(error.kind()), error.errorDescription(),
                             error.exitStatus());
}

QCoro::Task<SourceOutcome> SshHealthSource::fetch(ServerProfile profile) const
{
    // A copy shares the output budget, and keeps the run going if the source goes first.
    const SSHRunner runner = m_runner;
    // The profile arrives by value, so its fields stay valid across the suspension.
    const SSHOutcome outcome = co_await runner.run(profile.host, profile.user, profile.port,
                                                   profile.keyFile, profile.remoteCommand);
    co_return read(outcome);
}

} // namespace corvane
