/*
 * Converts the stored server list between ServerProfile values and a compact JSON array. Decoding
 * streams the bytes through json::read into a ProfileListSlot, whose ProfileSlot elements keep
 * each member's last value and build a profile as each element ends. Each failure becomes a
 * ProfileFailure that carries both the path-naming text and a short problem in plain words.
 * decodeServerProfiles reports the former, decodeServerProfilesForUser the latter. Encoding writes
 * all ten keys and replaces broken text so that what is stored reads back.
 */
#include "records/ServerProfile.h"

#include "records/JsonWalk.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>

#include <variant>

namespace corvane {

namespace {

using json::Path;

// A profile that cannot be read: where, as the decoder's own text, and what is wrong, in words
// the user reads ("id is not a UUID").
struct ProfileFailure : json::Failure
{
    // The base what keeps the path text; problem holds words such as "port is not text".
    QString problem;
};

// An absent member reads "key is missing"; any other state reads "key is not kind", which also
// covers a list whose element failed.
QString memberProblem(json::Held held, const char* key, const char* kind)
{
    const QString name = QString::fromLatin1(key);
    if (held == json::Held::nothing)
        return QStringLiteral("%1 is missing").arg(name);
    return QStringLiteral("%1 is not %2").arg(name, QString::fromLatin1(kind));
}

template <typename Slot>
auto requiredValue(const Slot& slot, const Path& at, const char* key, const char* kind)
{
    // held is read after the failure, so the problem tells a missing member from a wrong one while
    // the json text is kept.
    try {
        return slot.required(at, key);
    } catch (const json::Failure& failure) {
        throw ProfileFailure{failure, memberProblem(slot.held(), key, kind)};
    }
}

template <typename Slot>
auto optionalValue(const Slot& slot, const Path& at, const char* key, const char* kind)
{
    // An absent member returns nullopt without throwing; only a present value of the wrong kind
    // reaches the catch.
    try {
        return slot.optional(at, key);
    } catch (const json::Failure& failure) {
        throw ProfileFailure{failure, memberProblem(slot.held(), key, kind)};
    }
}

class ProfileSlot : public json::RecordSlot<ProfileSlot>
{
public:
    using Item = ServerProfile;
    // Keys match exactly and case-sensitively; every other key gets a null sink.
    json::Sink* member(std::string_view key) override
    {
        if (key == "id")
            return &m_id;
        if (key == "name")
            return &m_name;
        if (key == "host")
            return &m_host;
        if (key == "user")
            return &m_user;
        if (key == "port")
            return &m_port;
        if (key == "keyFile")
            return &m_keyFile;
        if (key == "remoteCommand")
            return &m_remoteCommand;
        if (key == "enabled")
            return &m_enabled;
        if (key == "requiredServices")
            return &m_requiredServices;
        if (key == "discoverServices")
            return &m_discoverServices;
        return nullptr;
    }

    [[nodiscard]] ServerProfile take(const Path& at) const
    {
        // Null, arrays, strings and the like in place of an object fail before any member is read.
        if (m_held != json::Held::wanted)
            throw ProfileFailure{{QStringLiteral("%1 must be an object").arg(at.text())},
                                 QStringLiteral("not a JSON object")};
        // The id is read and checked first, so a bad id is reported before any other member.
        const QString idText = requiredValue(m_id, at, "id", "text");
        const std::optional<QUuid> id = parseUuid(idText);
        // parseUuid takes only the canonical form, so a braced id fails here.
        if (!id) {
            const Path idPath = at.key("id");
            // quoted shows the offending value escaped and cut to 60 characters.
            throw ProfileFailure{
                {QStringLiteral("%1 is %2, not a UUID").arg(idPath.text(), json::quoted(idText))},
                QStringLiteral("id is not a UUID")};
        }
        ServerProfile p;
        p.id = *id;
        p.name = requiredValue(m_name, at, "name", "text");
        p.host = requiredValue(m_host, at, "host", "text");
        p.user = requiredValue(m_user, at, "user", "text");
        // The port stays text, so a JSON number there fails with "port is not text".
        p.port = requiredValue(m_port, at, "port", "text");
        p.keyFile = requiredValue(m_keyFile, at, "keyFile", "text");
        p.remoteCommand = requiredValue(m_remoteCommand, at, "remoteCommand", "text");
        p.enabled = requiredValue(m_enabled, at, "enabled", "true or false");
        // An absent or null list becomes empty, and an absent discoverServices becomes true,
        // matching ServerProfile's defaults; kind is never read, so it stays ssh.
        p.requiredServices =
            optionalValue(m_requiredServices, at, "requiredServices", "a list of texts")
                .value_or(QStringList());
        p.discoverServices =
            optionalValue(m_discoverServices, at, "discoverServices", "true or false")
                .value_or(true);
        return p;
    }

private:
    json::TextSlot m_id;
    json::TextSlot m_name;
    json::TextSlot m_host;
    json::TextSlot m_user;
    json::TextSlot m_port;
    json::TextSlot m_keyFile;
    json::TextSlot m_remoteCommand;
    json::BoolSlot m_enabled;
    json::TextListSlot m_requiredServices;
    json::BoolSlot m_discoverServices;
};

// The stored list. Each element is decoded as it ends; the first that cannot be is kept, with
// its position, so that the failure names the server a person counts to.
class ProfileListSlot : public json::ListSlot<ProfileSlot>
{
public:
    // The list is the document root, so no path is passed and a non-array document gets its own
    // wording.
    [[nodiscard]] QList<ServerProfile> take() const
    {
        if (held() != json::Held::wanted)
            throw ProfileFailure{{QStringLiteral("the document must be a JSON array")},
                                 QStringLiteral("the stored value is not a JSON list")};
        try {
            // ListSlot::take rethrows the failing element's own ProfileFailure; failedAt counts
            // from 0, so the element at index 2 becomes "server 3: …".
            return ListSlot::take(Path());
        } catch (const ProfileFailure& failure) {
            throw ProfileFailure{
                failure, QStringLiteral("server %1: %2").arg(*failedAt() + 1).arg(failure.problem)};
        }
    }
};

// The list, or the failure in both forms: the decoder's, and the words a person reads.
std::variant<QList<ServerProfile>, ProfileFailure> decode(const QByteArray& bytes)
{
    // ProfileFailure derives from json::Failure, so it must be caught first or its problem text
    // would be lost.
    try {
        ProfileListSlot list;
        json::read(bytes, list);
        return list.take();
    } catch (const ProfileFailure& failure) {
        return failure;
    } catch (const json::Failure& failure) {
        // Not JSON at all: the reader's own text says where and why.
        return ProfileFailure{failure, failure.what};
    }
}

} // namespace

QString uuidText(const QUuid& id)
{
    // Braces dropped and hex upper-cased give the 36-character stored form.
    return id.toString(QUuid::WithoutBraces).toUpper();
}

std::optional<QUuid> parseUuid(const QString& text)
{
    // Compiled once; the anchors reject braces, surrounding text and any other layout before QUuid
    // parses it.
    static const QRegularExpression canonical(QStringLiteral(
        "^[0-9A-Fa-f]{8}-[0-9A-Fa-f]{4}-[0-9A-Fa-f]{4}-[0-9A-Fa-f]{4}-[0-9A-Fa-f]{12}$"));
    if (!canonical.match(text).hasMatch())
        return std::nullopt;
    return QUuid::fromString(text);
}

namespace {

// QJsonDocument writes half a surrogate pair as a \u escape, which the reader refuses: the
// whole stored list would be lost at the next start. Such a text is stored with '?' instead.
QString storable(const QString& text)
{
    // Valid text is returned as it is; only text with an unpaired surrogate is round-tripped
    // through UTF-8.
    return text.isValidUtf16() ? text : QString::fromUtf8(text.toUtf8());
}

QStringList storable(const QStringList& texts)
{
    QStringList out;
    out.reserve(texts.size());
    for (const QString& text : texts)
        out.append(storable(text));
    return out;
}

} // namespace

QByteArray encodeServerProfiles(const QList<ServerProfile>& profiles)
{
    QJsonArray array;
    // Each profile writes the same ten keys; kind is not among them.
    for (const ServerProfile& p : profiles)
        array.append(QJsonObject{
            {QStringLiteral("id"), uuidText(p.id)},
            {QStringLiteral("name"), storable(p.name)},
            {QStringLiteral("host"), storable(p.host)},
            {QStringLiteral("user"), storable(p.user)},
            {QStringLiteral("port"), storable(p.port)},
            {QStringLiteral("keyFile"), storable(p.keyFile)},
            {QStringLiteral("remoteCommand"), storable(p.remoteCommand)},
            {QStringLiteral("enabled"), p.enabled},
            {QStringLiteral("requiredServices"),
             QJsonArray::fromStringList(storable(p.requiredServices))},
            {QStringLiteral("discoverServices"), p.discoverServices},
        });
    // Compact output has no whitespace between tokens.
    return QJsonDocument(array).toJson(QJsonDocument::Compact);
}

Result<QList<ServerProfile>> decodeServerProfiles(const QByteArray& bytes)
{
    auto decoded = decode(bytes);
    if (const auto* failure = std::get_if<ProfileFailure>(&decoded))
        return Result<QList<ServerProfile>>::failure(
            QStringLiteral("Invalid server profile list: ") + failure->what);
    return std::get<QList<ServerProfile>>(std::move(decoded));
}

Result<QList<ServerProfile>> decodeServerProfilesForUser(const QByteArray& bytes)
{
    auto decoded = decode(bytes);
    // Only the plain-word problem, such as "server 3: id is not a UUID".
    if (const auto* failure = std::get_if<ProfileFailure>(&decoded))
        return Result<QList<ServerProfile>>::failure(failure->problem);
    return std::get<QList<ServerProfile>>(std::move(decoded));
}

} // namespace corvane
