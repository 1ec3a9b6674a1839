#include "records/ServerProfile.h"

#include "records/JsonWalk.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>

namespace corvane {

namespace {

using json::Path;

class ProfileSlot : public json::RecordSlot<ProfileSlot>
{
public:
    using Item = ServerProfile;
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
        expectObject(at);
        const QString idText = m_id.required(at, "id");
        const std::optional<QUuid> id = parseUuid(idText);
        if (!id) {
            const Path idPath = at.key("id");
            throw json::Failure{
                QStringLiteral("%1 is %2, not a UUID").arg(idPath.text(), json::quoted(idText))};
        }
        ServerProfile p;
        p.id = *id;
        p.name = m_name.required(at, "name");
        p.host = m_host.required(at, "host");
        p.user = m_user.required(at, "user");
        p.port = m_port.required(at, "port");
        p.keyFile = m_keyFile.required(at, "keyFile");
        p.remoteCommand = m_remoteCommand.required(at, "remoteCommand");
        p.enabled = m_enabled.required(at, "enabled");
        p.requiredServices =
            m_requiredServices.optional(at, "requiredServices").value_or(QStringList());
        p.discoverServices = m_discoverServices.optional(at, "discoverServices").value_or(true);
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

} // namespace

QString uuidText(const QUuid& id)
{
    return id.toString(QUuid::WithoutBraces).toUpper();
}

std::optional<QUuid> parseUuid(const QString& text)
{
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
    return QJsonDocument(array).toJson(QJsonDocument::Compact);
}

Result<QList<ServerProfile>> decodeServerProfiles(const QByteArray& bytes)
{
    try {
        json::ListSlot<ProfileSlot> list;
        json::read(bytes, list);
        if (list.held() != json::Held::wanted)
            throw json::Failure{QStringLiteral("the document must be a JSON array")};
        return list.take(Path());
    } catch (const json::Failure& failure) {
        return Result<QList<ServerProfile>>::failure(
            QStringLiteral("Invalid server profile list: ") + failure.what);
    }
}

} // namespace corvane
