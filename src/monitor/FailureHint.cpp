#include "monitor/FailureHint.h"

#include "probe/SSHRunner.h"
#include "records/TextControls.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QRegularExpression>
#include <QStringDecoder>

#include <algorithm>

namespace corvane {

namespace {

// ssh's own failures exit with 255; a remote shell that finds no such command exits with 127.
constexpr int sshOwnFailure = 255;
constexpr int commandNotFound = 127;

// Where the README tells how to install the health agent.
constexpr auto agentSection = "\"Watch your own servers\" in the README";

// A profile's value as a hint shows it: a hint is one line whatever a path holds.
QString shown(const QString& value)
{
    return escapedControls(value, ControlRule::escape);
}

bool has(const QString& message, const char* wording)
{
    return message.contains(QLatin1String(wording), Qt::CaseInsensitive);
}

QString portText(const ServerProfile& profile)
{
    const std::optional<qint64> port = SSHRunner::parsePort(profile.port);
    return port ? QString::number(*port) : profile.port.trimmed();
}

// The name known_hosts files the key under. ssh names it ("Host key for [10.0.0.5]:2222 has
// changed"): for an alias that is the address its HostName gives, not the alias. Without that
// line, the bare host on port 22, else "[host]:port".
QString knownHostsName(const QString& message, const ServerProfile& profile)
{
    static const QRegularExpression named(
        QStringLiteral("Host key for ([A-Za-z0-9._:\\[\\]-]+) has changed"));
    if (const QRegularExpressionMatch match = named.match(message); match.hasMatch()) {
        const QString name = match.captured(1);
        return name.contains(QLatin1Char('[')) ? QLatin1Char('\'') + name + QLatin1Char('\'')
                                               : name;
    }
    const QString port = portText(profile);
    if (port == QLatin1String("22"))
        return profile.host;
    return QStringLiteral("'[%1]:%2'").arg(profile.host, port);
}

QString firstConnection(const ServerProfile& profile)
{
    return QStringLiteral("ssh -p %1 %2@%3").arg(portText(profile), profile.user, profile.host);
}

std::optional<QString> keyFileHint(const ServerProfile& profile)
{
    if (profile.keyFile.isEmpty())
        return std::nullopt;
    const QString path = SSHRunner::expandTilde(profile.keyFile);
    const QFileInfo info(path);
    if (!info.exists())
        return QCoreApplication::translate(
                   "FailureHint",
                   "The key file %1 does not exist, so ssh tried the agent's and the "
                   "default keys instead")
            .arg(shown(path));
    if (!info.isFile() || !info.isReadable())
        return QCoreApplication::translate(
                   "FailureHint",
                   "The key file %1 cannot be read, so ssh tried the agent's and the "
                   "default keys instead")
            .arg(shown(path));
    return std::nullopt;
}

} // namespace

FailureKind classifyFailure(const QString& message, std::optional<int> exitStatus)
{
    // A remote command's own error text may say anything; ssh's own failures exit with 255.
    const bool sshFailed = !exitStatus || *exitStatus == sshOwnFailure;
    if (sshFailed && (has(message, "REMOTE HOST IDENTIFICATION HAS CHANGED") ||
                      (has(message, "Host key for") && has(message, "has changed"))))
        return FailureKind::hostKeyChanged;
    if (sshFailed &&
        (has(message, "Host key verification failed") || has(message, "host key is known for")))
        return FailureKind::hostKeyUnknown;
    if (sshFailed && has(message, "Could not resolve hostname"))
        return FailureKind::nameUnknown;
    if (sshFailed && has(message, "Connection refused"))
        return FailureKind::refused;
    if (sshFailed && (has(message, "No route to host") || has(message, "Network is unreachable")))
        return FailureKind::noRoute;
    // "not responding": the connection was up, then the server stopped answering keepalives.
    if (sshFailed && (has(message, "timed out") || has(message, "not responding")))
        return FailureKind::timedOut;
    // With ssh's own 255 the missing command is a ProxyCommand's, not the agent.
    if (exitStatus == commandNotFound || (!exitStatus && has(message, "command not found")))
        return FailureKind::agentMissing;
    static const QRegularExpression refused(QStringLiteral("Permission denied \\([^)]*\\)"));
    if (sshFailed &&
        (refused.match(message).hasMatch() || has(message, "Too many authentication failures")))
        return FailureKind::authRefused;
    return FailureKind::other;
}

bool isConnectionFailure(FailureKind kind)
{
    return kind == FailureKind::nameUnknown || kind == FailureKind::refused ||
           kind == FailureKind::noRoute || kind == FailureKind::timedOut;
}

std::optional<QString> failureHint(const QString& message, std::optional<int> exitStatus,
                                   const ServerProfile& stored)
{
    ServerProfile profile = stored;
    profile.host = shown(stored.host);
    profile.user = shown(stored.user);
    profile.port = shown(stored.port);
    const QString host = profile.host;
    const bool sshFailed = !exitStatus || *exitStatus == sshOwnFailure;
    switch (classifyFailure(message, exitStatus)) {
    case FailureKind::hostKeyChanged:
        return QCoreApplication::translate(
                   "FailureHint",
                   "The host key of %1 has changed: if the server was reinstalled, "
                   "remove the old key with `ssh-keygen -R %2`, then run `%3` once in "
                   "a terminal and check the new fingerprint before accepting it")
            .arg(host, knownHostsName(message, profile), firstConnection(profile));
    case FailureKind::hostKeyUnknown:
        return QCoreApplication::translate(
                   "FailureHint", "Host key not known: run `%1` once in a terminal, check the "
                                  "fingerprint it shows, and accept it")
            .arg(firstConnection(profile));
    case FailureKind::nameUnknown:
        return QCoreApplication::translate(
                   "FailureHint", "The name %1 is not known: check its spelling, DNS or the Host "
                                  "entries in ~/.ssh/config")
            .arg(host);
    case FailureKind::refused:
        return QCoreApplication::translate(
                   "FailureHint",
                   "Nothing accepts ssh connections on %1 port %2: check the port and "
                   "that sshd runs there")
            .arg(host, portText(profile));
    case FailureKind::noRoute:
        return QCoreApplication::translate(
                   "FailureHint", "No route to %1: check the address and that its network (or VPN) "
                                  "is up")
            .arg(host);
    case FailureKind::timedOut:
        return QCoreApplication::translate(
                   "FailureHint", "%1 did not answer in time: check the address, the port and any "
                                  "firewall on the way")
            .arg(host);
    case FailureKind::agentMissing:
        return QCoreApplication::translate(
                   "FailureHint", "The health agent is not installed on %1: see %2 for how")
            .arg(host, QLatin1String(agentSection));
    case FailureKind::authRefused:
    case FailureKind::other:
        break;
    }
    if (!sshFailed)
        return std::nullopt;
    // ssh goes on without a missing key file; that is the likelier cause of a refused login.
    if (std::optional<QString> key = keyFileHint(stored))
        return key;
    if (classifyFailure(message, exitStatus) == FailureKind::authRefused)
        return QCoreApplication::translate(
                   "FailureHint",
                   "%1 refused the login as %2: check the user name and that the key's "
                   "public half is in that user's ~/.ssh/authorized_keys")
            .arg(host, profile.user);
    return std::nullopt;
}

QString firstLineShown(const QByteArray& output, qsizetype limit)
{
    // Only the bytes of the first non-blank line that can show are decoded: the output may be
    // megabytes of anything. A character takes at most 4 bytes, and its escape is never shorter.
    const auto blank = [](char c) {
        return c == ' ' || c == '\t' || c == '\r' || c == '\v' || c == '\f';
    };
    qsizetype start = 0;
    qsizetype end = 0;
    while (start < output.size()) {
        end = output.indexOf('\n', start);
        if (end < 0)
            end = output.size();
        if (!std::all_of(output.cbegin() + start, output.cbegin() + end, blank))
            break;
        start = end + 1;
    }
    if (start >= output.size())
        return {};
    QByteArray bytes = output.mid(start, std::min(end - start, 4 * (limit + 1)));
    // A cut inside a character would decode as a replacement character that was never sent.
    if (bytes.size() < end - start) {
        qsizetype keep = bytes.size();
        while (keep > 0 && (static_cast<unsigned char>(output.at(start + keep)) & 0xC0) == 0x80)
            --keep;
        bytes.truncate(keep);
    }
    QStringDecoder decoder(QStringDecoder::Utf8);
    const QString line = withoutCarriageReturns(decoder.decode(bytes));
    QString text;
    bool cut = false;
    for (const QChar c : std::as_const(line)) {
        const QString piece = escapedControl(c, ControlRule::escape);
        if (text.size() + piece.size() > limit) {
            cut = true;
            break;
        }
        text += piece;
    }
    // Never end on half a surrogate pair.
    if (cut && !text.isEmpty() && text.back().isHighSurrogate())
        text.chop(1);
    if (cut)
        text += QChar(0x2026);
    return text;
}

QString notReportHint(const QByteArray& output)
{
    const QString line = firstLineShown(output);
    if (line.isEmpty())
        return QCoreApplication::translate(
            "FailureHint", "The command printed no health report, only blank lines");
    return QCoreApplication::translate("FailureHint",
                                       "The command printed this instead of a health report: %1")
        .arg(line);
}

} // namespace corvane
