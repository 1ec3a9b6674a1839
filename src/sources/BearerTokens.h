#pragma once

#include "records/Result.h"

#include <QString>
#include <QUuid>

#include <optional>

namespace corvane {

// Where an Alertmanager entry's bearer token is kept, apart from the settings: none when the
// entry needs no token, or why it cannot be read.
class BearerTokens
{
public:
    virtual ~BearerTokens() = default;

    [[nodiscard]] virtual Result<std::optional<QString>> token(const QUuid& id) const = 0;
};

} // namespace corvane
