#pragma once

#include <QString>

#include <optional>

namespace corvane {

class SSHError
{
public:
    enum class Kind
    {
        process,
        // Stopped at the run limit; the message is what it had said on stderr by then.
        timedOut,
        // Stopped for printing more than one run may hold.
        tooLarge,
        // Stopped for holding the most when all runs together held more than their budget.
        overBudget,
        invalidSettings,
        invalidResponse
    };

    // exitStatus: ssh's exit code after a normal exit; none when it was killed, could not be
    // started or was stopped by the runner's own limits.
    static SSHError process(QString message, std::optional<int> exitStatus = {})
    {
        return SSHError(Kind::process, std::move(message), exitStatus);
    }
    static SSHError timedOut(QString message)
    {
        return SSHError(Kind::timedOut, std::move(message));
    }
    static SSHError tooLarge();
    static SSHError overBudget(qsizetype budgetBytes);
    static SSHError invalidSettings() { return SSHError(Kind::invalidSettings, {}); }
    static SSHError invalidResponse() { return SSHError(Kind::invalidResponse, {}); }

    [[nodiscard]] Kind kind() const { return m_kind; }
    [[nodiscard]] std::optional<int> exitStatus() const { return m_exitStatus; }
    [[nodiscard]] QString errorDescription() const;

    friend bool operator==(const SSHError&, const SSHError&) = default;

private:
    SSHError(Kind kind, QString payload, std::optional<int> exitStatus = {})
        : m_kind(kind), m_payload(std::move(payload)), m_exitStatus(exitStatus)
    {
    }
    Kind m_kind;
    QString m_payload;
    std::optional<int> m_exitStatus;
};

} // namespace corvane
