#pragma once

#include "records/Result.h"

#include <QString>
#include <QUuid>

#include <optional>

namespace corvane {

// Where a token was put: the desktop's keyring, or a file only its owner may read.
struct TokenPlace
{
    bool keyring = false;
    QString file; // when not in the keyring
    // Why the keyring was passed over; empty when it was used or never tried.
    QString keyringProblem;

    friend bool operator==(const TokenPlace&, const TokenPlace&) = default;
};

// Where the settings window puts an Alertmanager entry's bearer token. The token goes in and
// never comes back out to a form: only where it is kept does.
class TokenKeeper
{
public:
    virtual ~TokenKeeper() = default;

    [[nodiscard]] virtual Result<TokenPlace> store(const QUuid& id, const QString& token) = 0;
    // Forgetting a token nobody kept succeeds.
    [[nodiscard]] virtual Result<bool> remove(const QUuid& id) = 0;
    // Where the entry's token is kept now; none without one.
    [[nodiscard]] virtual std::optional<TokenPlace> place(const QUuid& id) const = 0;
};

} // namespace corvane
