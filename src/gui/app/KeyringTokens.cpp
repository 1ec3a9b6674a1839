/*
 * Keeps Alertmanager tokens in the Secret Service through libsecret, under one `entry` attribute
 * holding the server's id text, with a `TokenFile` as the fallback. The first Secret Service error
 * is kept in `m_problem`. From then on every call skips the keyring, goes to the file and reports
 * that problem in the `TokenPlace`. Reads try the keyring, then the file. Stores write the keyring
 * and drop any file copy, or else write the file. Removals clear both.
 */
#include "gui/app/KeyringTokens.h"

#include "records/ServerProfile.h"

#include <libsecret/secret.h>

#include <QCoreApplication>

namespace corvane {

namespace {

const SecretSchema* schema()
{
    // Built once. `made{}` zeroes the attribute array, so `attributes[1]` has a null name and ends
    // the list, as libsecret requires.
    static const SecretSchema kSchema = [] {
        SecretSchema made{};
        made.name = "org.corvane.Monitor.AlertmanagerToken";
        made.flags = SECRET_SCHEMA_NONE;
        made.attributes[0] = {"entry", SECRET_SCHEMA_ATTRIBUTE_STRING};
        return made;
    }();
    return &kSchema;
}

// Frees the error. A null error or empty message still gives a non-empty text, so a failure always
// sets `m_problem`.
QString takeError(GError* error)
{
    const QString text = error ? QString::fromUtf8(error->message) : QString();
    g_clear_error(&error);
    return text.isEmpty() ? QStringLiteral("the Secret Service did not answer") : text;
}

} // namespace

KeyringTokens::KeyringTokens(std::shared_ptr<TokenFile> fallback) : m_file(std::move(fallback)) {}

Result<std::optional<QString>> KeyringTokens::lookUp(const QUuid& id) const
{
    using Read = Result<std::optional<QString>>;
    // Once the keyring has failed, every later read fails at once with the same text.
    if (!m_problem.isEmpty())
        return Read::failure(m_problem);
    const QByteArray entry = uuidText(id).toUtf8();
    GError* error = nullptr;
    gchar* secret =
        secret_password_lookup_sync(schema(), nullptr, &error, "entry", entry.constData(), nullptr);
    if (error) {
        m_problem = takeError(error);
        return Read::failure(m_problem);
    }
    // No secret and no error means no keyring entry: an empty result, not a failure.
    if (!secret)
        return Read(std::nullopt);
    const QString text = QString::fromUtf8(secret);
    secret_password_free(secret);
    return Read(text);
}

Result<std::optional<QString>> KeyringTokens::token(const QUuid& id) const
{
    const Result<std::optional<QString>> kept = lookUp(id);
    // A keyring failure and a missing entry both fall through to the file, whose result is
    // returned as it is.
    if (kept && kept.value())
        return kept;
    return m_file->token(id);
}

Result<TokenPlace> KeyringTokens::store(const QUuid& id, const QString& token)
{
    if (m_problem.isEmpty()) {
        const QByteArray entry = uuidText(id).toUtf8();
        const QByteArray label =
            QCoreApplication::translate("KeyringTokens", "Corvane Monitor: Alertmanager token")
                .toUtf8();
        GError* error = nullptr;
        const gboolean stored = secret_password_store_sync(
            schema(), SECRET_COLLECTION_DEFAULT, label.constData(), token.toUtf8().constData(),
            nullptr, &error, "entry", entry.constData(), nullptr);
        if (stored && !error) {
            // An older copy in the file would outlive the one the user just replaced.
            (void)m_file->remove(id);
            return TokenPlace{.keyring = true, .file = {}, .keyringProblem = {}};
        }
        // A false result without an error also lands here and sets the generic problem text.
        m_problem = takeError(error);
    }
    Result<TokenPlace> filed = m_file->store(id, token);
    if (!filed)
        return filed;
    TokenPlace place = filed.value();
    place.keyringProblem = m_problem;
    return place;
}

Result<bool> KeyringTokens::remove(const QUuid& id)
{
    if (m_problem.isEmpty()) {
        const QByteArray entry = uuidText(id).toUtf8();
        GError* error = nullptr;
        // A clearing error only sets the problem; the file copy is still removed, and the file's
        // result is returned.
        secret_password_clear_sync(schema(), nullptr, &error, "entry", entry.constData(), nullptr);
        if (error)
            m_problem = takeError(error);
    }
    return m_file->remove(id);
}

std::optional<TokenPlace> KeyringTokens::place(const QUuid& id) const
{
    const Result<std::optional<QString>> kept = lookUp(id);
    if (kept && kept.value())
        return TokenPlace{.keyring = true, .file = {}, .keyringProblem = {}};
    std::optional<TokenPlace> filed = m_file->place(id);
    if (filed)
        filed->keyringProblem = m_problem;
    return filed;
}

} // namespace corvane
