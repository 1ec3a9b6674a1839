/*
 * Builds the user-facing text for each kind of SSH failure.
 */
#include "probe/SSHError.h"

namespace corvane {

SSHError SSHError::tooLarge()
{
    return SSHError(Kind::tooLarge, QStringLiteral("Health report too large (over 16 MiB)"));
}

SSHError SSHError::overBudget(qsizetype budgetBytes)
{
    // Whole MiB, rounded down: a budget of 67108864 bytes shows as 64.
    return SSHError(Kind::overBudget,
                    QStringLiteral("Health report not read: the reports being read at once exceed "
                                   "%1 MiB; lower \"Connections at once\" or check which server "
                                   "prints this much")
                        .arg(budgetBytes / (1024 * 1024)));
}

QString SSHError::errorDescription() const
{
    switch (m_kind) {
    case Kind::process:
    case Kind::timedOut:
    case Kind::tooLarge:
    case Kind::overBudget:
        // These kinds carry their message in the payload, built at creation.
        return m_payload;
    case Kind::invalidSettings:
        return QStringLiteral("Invalid SSH settings (host, user, port or command).");
    case Kind::invalidResponse:
        return QStringLiteral("Invalid health JSON. Install the remote health adapter.");
    }
    // Reached only with a kind value outside the enumerators.
    return m_payload;
}

} // namespace corvane
