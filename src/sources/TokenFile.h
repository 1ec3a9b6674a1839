#pragma once

#include "sources/BearerTokens.h"
#include "sources/TokenKeeper.h"

#include <QString>

namespace corvane {

// Tokens in one JSON object keyed by entry id ({"<UUID>": "token"}), in a file only its owner
// may read. Read again for every request, so an edited file counts at the next refresh. No file
// means no tokens.
class TokenFile : public BearerTokens, public TokenKeeper
{
public:
    explicit TokenFile(QString path) : m_path(std::move(path)) {}

    // alertmanager-tokens.json beside the settings file.
    [[nodiscard]] static QString besideSettings(const QString& settingsFile);

    [[nodiscard]] Result<std::optional<QString>> token(const QUuid& id) const override;

    // Rewritten whole, readable by its owner only, its folder made where missing.
    [[nodiscard]] Result<TokenPlace> store(const QUuid& id, const QString& token) override;
    [[nodiscard]] Result<bool> remove(const QUuid& id) override;
    [[nodiscard]] std::optional<TokenPlace> place(const QUuid& id) const override;

    [[nodiscard]] const QString& path() const { return m_path; }

private:
    [[nodiscard]] Result<bool> write(const QUuid& id, const std::optional<QString>& token);

    QString m_path;
};

} // namespace corvane
