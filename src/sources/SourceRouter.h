#pragma once

#include "sources/HealthSource.h"

#include <memory>

namespace corvane {

// Hands each profile to the source of its kind: ssh servers to one, Alertmanager entries to
// the other.
class SourceRouter : public HealthSource
{
public:
    SourceRouter(std::shared_ptr<HealthSource> ssh, std::shared_ptr<HealthSource> alertmanager)
        : m_ssh(std::move(ssh)), m_alertmanager(std::move(alertmanager))
    {
    }

    [[nodiscard]] QCoro::Task<SourceOutcome> fetch(ServerProfile profile) const override;

private:
    std::shared_ptr<HealthSource> m_ssh;
    std::shared_ptr<HealthSource> m_alertmanager;
};

} // namespace corvane
