#include "sources/SourceRouter.h"

namespace corvane {

QCoro::Task<SourceOutcome> SourceRouter::fetch(ServerProfile profile) const
{
    // Held by the run, like the sources' own state, in case the router goes first.
    const std::shared_ptr<HealthSource> source =
        profile.kind == SourceKind::alertmanager ? m_alertmanager : m_ssh;
    co_return co_await source->fetch(std::move(profile));
}

} // namespace corvane
