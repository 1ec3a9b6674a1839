#pragma once

#include "probe/SSHRunner.h"
#include "sources/HealthSource.h"

namespace corvane {

// Runs the profile's remote command over the system's ssh client and decodes what it printed.
class SshHealthSource : public HealthSource
{
public:
    explicit SshHealthSource(SSHRunner runner) : m_runner(std::move(runner)) {}

    [[nodiscard]] QCoro::Task<SourceOutcome> fetch(ServerProfile profile) const override;

    // What one finished ssh run means: the report it printed, or why there is none.
    [[nodiscard]] static SourceOutcome read(const SSHOutcome& outcome);

    [[nodiscard]] const SSHRunner& runner() const { return m_runner; }

private:
    SSHRunner m_runner;
};

} // namespace corvane
