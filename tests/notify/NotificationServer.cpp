/*
 * Runs a recording notification server as a python3 child process and reads back what it recorded
 * over the session bus. start() launches the script, waits for "ready" on its stdout and then for
 * the org.freedesktop.Notifications name to appear; stop(), also run by the destructor, closes the
 * child's stdin, waits, kills it if needed and then waits for the name to go. The queries only
 * work between start() and stop(). They call control methods on the same service and path under a
 * separate interface. calls() turns the JSON text it gets back into Call values, notifications()
 * keeps only Notify entries, and held(), release() and invoke() wrap single control methods.
 */
#include "NotificationServer.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTest>

namespace corvane::test {

namespace {

// The server takes the standard notification name and path, and answers the test's control methods
// there under the kControl interface.
const QString kService = QStringLiteral("org.freedesktop.Notifications");
const QString kPath = QStringLiteral("/org/freedesktop/Notifications");
const QString kControl = QStringLiteral("org.corvane.test.NotificationRecorder");

// A blocking call on the session bus that returns either the reply or an error message; each
// caller decides whether an error matters.
QDBusMessage control(const QString& method, const QVariantList& arguments = {})
{
    QDBusMessage call = QDBusMessage::createMethodCall(kService, kPath, kControl, method);
    call.setArguments(arguments);
    return QDBusConnection::sessionBus().call(call);
}

} // namespace

NotificationServer::NotificationServer(QStringList capabilities, bool hold)
    : m_capabilities(std::move(capabilities)), m_hold(hold)
{
}

NotificationServer::~NotificationServer()
{
    stop();
}

// Waits up to 10 s for the process to start, 15 s for "ready" and 5 s for the bus name, and gives
// the first failure as text.
QString NotificationServer::start()
{
    // RECORDING_NOTIFYD is a build-time macro giving the script; the capabilities go as one
    // comma-joined argument, e.g. {"body","actions"} becomes "body,actions".
    QStringList arguments{QStringLiteral(RECORDING_NOTIFYD), QStringLiteral("--capabilities"),
                          m_capabilities.join(QLatin1Char(','))};
    if (m_hold)
        arguments << QStringLiteral("--hold");
    // stdin stays an open pipe: the server quits when it closes, also when the test crashes.
    m_process.start(QStringLiteral("/usr/bin/python3"), arguments);
    if (!m_process.waitForStarted(10000))
        return QStringLiteral("cannot start the recording server: ") + m_process.errorString();
    QByteArray output;
    // Output builds up across polls, so a "ready" that arrives split over two reads is still
    // found; the wait also ends early if the child exits.
    const bool ready = QTest::qWaitFor(
        [&] {
            output += m_process.readAllStandardOutput();
            return m_process.state() != QProcess::Running || output.contains("ready");
        },
        15000);
    // The state is checked again because the wait also ends on exit; stderr then gives the reason.
    if (!ready || m_process.state() != QProcess::Running)
        return QStringLiteral("the recording server did not come up: ") +
               QString::fromUtf8(m_process.readAllStandardError());
    // The "ready" line and owning the bus name are checked separately.
    if (!QTest::qWaitFor([] { return ownerPresent(); }, 5000))
        return QStringLiteral("the recording server owns no name on the session bus");
    return {};
}

// Returns at once when nothing runs, so stop() before the destructor is harmless.
void NotificationServer::stop()
{
    if (m_process.state() == QProcess::NotRunning)
        return;
    // Closing stdin is how the server is asked to quit; it is killed only if it is still running 5
    // s later.
    m_process.closeWriteChannel();
    if (!m_process.waitForFinished(5000)) {
        m_process.kill();
        m_process.waitForFinished(5000);
    }
    // The bus drops the name a moment after the owner's connection closes.
    if (!QTest::qWaitFor([] { return !ownerPresent(); }, 5000))
        qWarning("the recording server still owns its name after exit");
}

// The reply's first argument is a JSON array as text, one object per call. Missing keys give -1
// for replacesId and empty strings or 0 elsewhere.
QList<NotificationServer::Call> NotificationServer::calls() const
{
    const QDBusMessage reply = control(QStringLiteral("Calls"));
    // A failed or empty reply aborts the whole test run instead of returning an empty list.
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty())
        qFatal("the recording server did not answer Calls: %s", qPrintable(reply.errorMessage()));
    QList<Call> out;
    const QJsonArray array =
        QJsonDocument::fromJson(reply.arguments().constFirst().toString().toUtf8()).array();
    for (const QJsonValue& value : array) {
        const QJsonObject object = value.toObject();
        Call call;
        call.method = object.value(QStringLiteral("method")).toString();
        call.appName = object.value(QStringLiteral("app_name")).toString();
        // The -1 fallback matches the Call default, so a non-Notify entry keeps replacesId at -1.
        call.replacesId = object.value(QStringLiteral("replaces_id")).toInteger(-1);
        call.appIcon = object.value(QStringLiteral("app_icon")).toString();
        call.summary = object.value(QStringLiteral("summary")).toString();
        call.body = object.value(QStringLiteral("body")).toString();
        for (const QJsonValue& action : object.value(QStringLiteral("actions")).toArray())
            call.actions.append(action.toString());
        // Each hint comes as a one-key object, D-Bus type to value, e.g. {"urgency": {"y": 2}}
        // becomes "y:2".
        const QJsonObject hints = object.value(QStringLiteral("hints")).toObject();
        for (auto it = hints.constBegin(); it != hints.constEnd(); ++it) {
            const QJsonObject typed = it.value().toObject();
            // An empty hint object gives an empty type and no value, which is stored as ":".
            const QString type = typed.isEmpty() ? QString() : typed.constBegin().key();
            const QJsonValue value = typed.value(type);
            call.hints.insert(
                it.key(), type + QLatin1Char(':') +
                              (value.isString() ? value.toString() : value.toVariant().toString()));
        }
        call.expireTimeout = object.value(QStringLiteral("expire_timeout")).toInteger();
        call.id = object.value(QStringLiteral("id")).toInteger();
        out.append(call);
    }
    return out;
}

// Keeps the order of calls(); entries from any other method are dropped.
QList<NotificationServer::Call> NotificationServer::notifications() const
{
    QList<Call> out = calls();
    out.removeIf([](const Call& call) { return call.method != QLatin1String("Notify"); });
    return out;
}

// Returns the first reply argument as an integer and aborts on failure, as calls() does.
qint64 NotificationServer::held() const
{
    const QDBusMessage reply = control(QStringLiteral("Held"));
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty())
        qFatal("the recording server did not answer Held: %s", qPrintable(reply.errorMessage()));
    return reply.arguments().constFirst().toLongLong();
}

void NotificationServer::release()
{
    // The reply is ignored here, unlike in held() and invoke().
    control(QStringLiteral("Release"));
}

void NotificationServer::invoke(qint64 id, const QString& action)
{
    const QDBusMessage reply =
        control(QStringLiteral("Invoke"), {QVariant::fromValue(uint(id)), action});
    if (reply.type() != QDBusMessage::ReplyMessage)
        qFatal("the recording server did not take Invoke: %s", qPrintable(reply.errorMessage()));
}

// Static, so it works without a running instance; it reports false when the session bus has no
// interface object.
bool NotificationServer::ownerPresent()
{
    const QDBusConnectionInterface* bus = QDBusConnection::sessionBus().interface();
    return bus && bus->isServiceRegistered(kService).value();
}

} // namespace corvane::test
