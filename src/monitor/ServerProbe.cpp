#include "monitor/ServerProbe.h"

#include "monitor/FailureHint.h"
#include "monitor/ServicePolicy.h"
#include "records/HealthReportJson.h"

namespace corvane {

ProbeOutcome readOutcome(const SSHOutcome& outcome, const ServerProfile& profile)
{
    ProbeOutcome read;
    if (const QByteArray* output = std::get_if<QByteArray>(&outcome)) {
        Result<HealthReport> decoded = decodeHealthReport(*output);
        if (!decoded) {
            read.error = decoded.error();
            read.hint = notReportHint(*output);
        } else if (decoded.value().schema != 1) {
            read.error = SSHError::invalidResponse().errorDescription();
        } else {
            read.report = applyServicePolicy(decoded.value(), profile);
        }
        return read;
    }
    read.error = failureMessage(outcome);
    if (const SSHError* error = std::get_if<SSHError>(&outcome);
        error && error->kind() == SSHError::Kind::process) {
        read.hint = failureHint(*read.error, error->exitStatus(), profile);
        read.failure = classifyFailure(*read.error, error->exitStatus());
    }
    return read;
}

QCoro::Task<ProbeOutcome> probeServer(const SSHRunner& runner, ServerProfile profile)
{
    const SSHOutcome outcome = co_await runner.run(profile.host, profile.user, profile.port,
                                                   profile.keyFile, profile.remoteCommand);
    co_return readOutcome(outcome, profile);
}

} // namespace corvane
