/*
 * Converts the list of Alertmanager sources to and from compact JSON, and maps each source onto
 * the ServerProfile the monitor keeps. One private decode step builds two failure texts at once: a
 * log text with the zero-based index and parser detail, and a text for a person that counts
 * entries from 1. decodeAlertSources and decodeAlertSourcesForUser differ only in which of the two
 * they pass on. profileOf and alertSourceOf carry id, name, URL (held in host) and enabled across
 * unchanged, so converting a source to a profile and back gives the same source.
 */
#include "records/AlertSource.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonParseError>

#include <variant>

namespace corvane {

namespace {

// Where decoding stopped, for a log, and what is wrong, for a person.
struct SourceListFailure
{
    // Zero-based index and parser detail; decodeAlertSources prefixes it.
    QString where;
    // Entry counted from 1 and no parser message; decodeAlertSourcesForUser passes it on as it is.
    QString problem;
};

// Called only after a member failed its type check, so it tells an absent key from one of the
// wrong kind: with no "url" key it gives "url is missing", and with "url": 3 it gives "url is not
// text".
QString memberProblem(const QJsonObject& object, const QString& key, const char* kind)
{
    if (!object.contains(key))
        return QStringLiteral("%1 is missing").arg(key);
    return QStringLiteral("%1 is not %2").arg(key, QString::fromLatin1(kind));
}

std::variant<QList<AlertSource>, SourceListFailure> decode(const QByteArray& bytes)
{
    QJsonParseError error{};
    const QJsonDocument document = QJsonDocument::fromJson(bytes, &error);
    // Both texts carry the byte offset, but only the log text gets the parser's errorString().
    if (error.error != QJsonParseError::NoError)
        return SourceListFailure{QStringLiteral("not valid JSON at byte %1 (%2)")
                                     .arg(error.offset)
                                     .arg(error.errorString()),
                                 QStringLiteral("not valid JSON at byte %1").arg(error.offset)};
    if (!document.isArray())
        return SourceListFailure{QStringLiteral("the document must be a JSON array"),
                                 QStringLiteral("the stored value is not a JSON list")};
    QList<AlertSource> sources;
    const QJsonArray array = document.array();
    // The first bad element returns at once, so no partial list is ever handed back.
    for (qsizetype i = 0; i < array.size(); ++i) {
        // For i = 1 with no url, the result is where "[1]: url is missing" and problem
        // "Alertmanager 2: url is missing".
        const auto failed = [&](const QString& problem) {
            return SourceListFailure{QStringLiteral("[%1]: %2").arg(i).arg(problem),
                                     QStringLiteral("Alertmanager %1: %2").arg(i + 1).arg(problem)};
        };
        if (!array.at(i).isObject())
            return failed(QStringLiteral("not a JSON object"));
        const QJsonObject object = array.at(i).toObject();
        // All three text members are type-checked before any is read, so the toString() calls
        // below never turn a non-string into empty text.
        for (const QString& key :
             {QStringLiteral("id"), QStringLiteral("name"), QStringLiteral("url")})
            if (!object.value(key).isString())
                return failed(memberProblem(object, key, "text"));
        if (!object.value(QStringLiteral("enabled")).isBool())
            return failed(memberProblem(object, QStringLiteral("enabled"), "true or false"));
        // An id that is text but not a UUID still rejects the whole list.
        const std::optional<QUuid> id = parseUuid(object.value(QStringLiteral("id")).toString());
        if (!id)
            return failed(QStringLiteral("id is not a UUID"));
        // Every member is assigned below, so the defaults (a fresh random id and the default name)
        // never reach the result.
        AlertSource source;
        source.id = *id;
        source.name = object.value(QStringLiteral("name")).toString();
        source.url = object.value(QStringLiteral("url")).toString();
        source.enabled = object.value(QStringLiteral("enabled")).toBool();
        sources.append(source);
    }
    return sources;
}

// As the profile list does: half a surrogate pair would make the stored list unreadable.
QString storable(const QString& text)
{
    // Valid text passes through untouched; otherwise the UTF-8 round trip replaces the unpaired
    // surrogate, leaving only well-formed text to store.
    return text.isValidUtf16() ? text : QString::fromUtf8(text.toUtf8());
}

} // namespace

ServerProfile profileOf(const AlertSource& source)
{
    ServerProfile profile;
    profile.id = source.id;
    profile.name = source.name;
    // The URL is kept in host; alertSourceOf reads it back from there.
    profile.host = source.url;
    profile.user.clear();
    profile.port.clear();
    profile.remoteCommand.clear();
    profile.enabled = source.enabled;
    // The SSH fields stay empty and discovery stays off for an entry of the alertmanager kind.
    profile.discoverServices = false;
    profile.kind = SourceKind::alertmanager;
    return profile;
}

AlertSource alertSourceOf(const ServerProfile& profile)
{
    // Only id, name, host and enabled are read; every other profile field is dropped.
    return AlertSource{profile.id, profile.name, profile.host, profile.enabled};
}

QByteArray encodeAlertSources(const QList<AlertSource>& sources)
{
    QJsonArray array;
    for (const AlertSource& s : sources)
        array.append(QJsonObject{
            {QStringLiteral("id"), uuidText(s.id)},
            {QStringLiteral("name"), storable(s.name)},
            {QStringLiteral("url"), storable(s.url)},
            {QStringLiteral("enabled"), s.enabled},
        });
    // Compact output puts no whitespace between members.
    return QJsonDocument(array).toJson(QJsonDocument::Compact);
}

Result<QList<AlertSource>> decodeAlertSources(const QByteArray& bytes)
{
    auto decoded = decode(bytes);
    // The log text goes out under a fixed prefix.
    if (const auto* failure = std::get_if<SourceListFailure>(&decoded))
        return Result<QList<AlertSource>>::failure(QStringLiteral("Invalid alert source list: ") +
                                                   failure->where);
    return std::get<QList<AlertSource>>(std::move(decoded));
}

Result<QList<AlertSource>> decodeAlertSourcesForUser(const QByteArray& bytes)
{
    auto decoded = decode(bytes);
    if (const auto* failure = std::get_if<SourceListFailure>(&decoded))
        return Result<QList<AlertSource>>::failure(failure->problem);
    return std::get<QList<AlertSource>>(std::move(decoded));
}

} // namespace corvane
