#pragma once

#include "sources/BearerTokens.h"
#include "sources/TokenFile.h"
#include "sources/TokenKeeper.h"

#include <QString>

#include <memory>

namespace corvane {

// Bearer tokens in the desktop's Secret Service keyring (through libsecret), one item per
// Alertmanager entry. Where no Secret Service answers on the session bus, the file beside the
// settings takes them instead, and a token found only there is still read.
class KeyringTokens : public BearerTokens, public TokenKeeper
{
public:
    explicit KeyringTokens(std::shared_ptr<TokenFile> fallback);

    [[nodiscard]] Result<std::optional<QString>> token(const QUuid& id) const override;
    [[nodiscard]] Result<TokenPlace> store(const QUuid& id, const QString& token) override;
    [[nodiscard]] Result<bool> remove(const QUuid& id) override;
    [[nodiscard]] std::optional<TokenPlace> place(const QUuid& id) const override;

    // Why the keyring is not used; empty while it answers (or before it was first asked).
    [[nodiscard]] const QString& keyringProblem() const { return m_problem; }

private:
    // The keyring's item for the entry: none without one, or the keyring's failure.
    [[nodiscard]] Result<std::optional<QString>> lookUp(const QUuid& id) const;

    std::shared_ptr<TokenFile> m_file;
    // Once the keyring failed to answer, it is not asked again while the app runs: every
    // refresh would otherwise wait on the bus.
    mutable QString m_problem;
};

} // namespace corvane
