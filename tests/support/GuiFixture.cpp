/*
 * Keeps each server's scripted behaviour in files under the fleet's temp folder, named after the
 * server. The server's remote command reads those files when the fake ssh runs it: a hold file
 * makes it wait, a fail file makes it fail, and a json file is its output. The setters write or
 * remove these files. make() builds a monitor from the fixture's public settings, and the free
 * helpers build reports, find widgets and work with menus.
 */
#include "GuiFixture.h"

#include <QMenu>

#include "TestSupport.h"

#include "records/HealthReportJson.h"

#include <QFile>
#include <QJsonDocument>
#include <QStyle>
#include <QStyleFactory>
#include <QTest>
#include <QUrl>
#include <QWidget>

namespace corvane::test {

GuiFixture::GuiFixture()
{
    if (!m_fleet.isValid())
        qFatal("no temporary folder");
}

QString GuiFixture::file(const QString& name, const char* suffix) const
{
    // Percent-encoding and then turning every % into _ keeps any name a single plain file name:
    // "web 1" becomes "web_201".
    return m_fleet.path(QString::fromLatin1(QUrl::toPercentEncoding(name))
                            .replace(QLatin1Char('%'), QLatin1Char('_')) +
                        QString::fromLatin1(suffix));
}

ServerProfile GuiFixture::server(const QString& name, bool enabled)
{
    ServerProfile profile;
    profile.name = name;
    profile.host = QStringLiteral("127.0.0.1");
    profile.user = QStringLiteral("tester");
    profile.enabled = enabled;
    const QString base = file(name, "");
    // Polls the hold file every 20 ms, then copies the fail file to stderr with exit status 255 if
    // it exists, and otherwise prints the json file.
    profile.remoteCommand =
        QStringLiteral("while [ -e '%1.hold' ]; do sleep 0.02; done; "
                       "if [ -e '%1.fail' ]; then cat '%1.fail' >&2; exit 255; fi; cat '%1.json'")
            .arg(base);
    // Only a server with no output yet gets the default healthy report, so a report set before the
    // profile is made survives.
    if (!QFile::exists(base + QStringLiteral(".json")))
        setReport(name, report(HealthStatus::ok, 1));
    return profile;
}

void GuiFixture::setReport(const QString& name, const HealthReport& value) const
{
    writeFile(file(name, ".json"), QJsonDocument(encodeHealthReport(value)).toJson());
}

void GuiFixture::setOutput(const QString& name, const QByteArray& output) const
{
    writeFile(file(name, ".json"), output);
}

void GuiFixture::setFailing(const QString& name, const QString& message) const
{
    writeFile(file(name, ".fail"), message.toUtf8());
}

void GuiFixture::clearFailing(const QString& name) const
{
    QFile::remove(file(name, ".fail"));
}

void GuiFixture::hold(const QString& name) const
{
    writeFile(file(name, ".hold"), {});
}

void GuiFixture::release(const QString& name) const
{
    QFile::remove(file(name, ".hold"));
}

std::unique_ptr<ServerMonitor> GuiFixture::make(const QList<ServerProfile>& profiles,
                                                std::optional<QUuid> selected)
{
    FakeFleet::Options options;
    options.notifications = false;
    options.selected = selected;
    options.millisecondsPerMinute = millisecondsPerMinute;
    // A clock handed to the fleet stays there for monitors made later.
    options.wallClock = !clock;
    if (clock)
        m_fleet.clock = clock;
    options.store = store;
    options.notifier = std::make_shared<NullNotifier>();
    return m_fleet.monitor(profiles, options);
}

HealthReport report(HealthStatus overall, qint64 ok, std::optional<qint64> uptime)
{
    HealthReport out;
    out.overall = overall;
    // The warn and fail counts are 1 only for that overall status: report(fail, 2) has counts 2,
    // 0, 1.
    out.counts = {ok, overall == HealthStatus::warn ? 1 : 0, overall == HealthStatus::fail ? 1 : 0};
    out.uptimeSeconds = uptime;
    return out;
}

QWidget* childWith(QWidget* root, const QString& objectName, const char* property,
                   const QVariant& value)
{
    // isVisibleTo(root) skips children hidden within root, so the first visible match in
    // findChildren order wins.
    for (QWidget* child : root->findChildren<QWidget*>(objectName))
        if (child->property(property) == value && child->isVisibleTo(root))
            return child;
    return nullptr;
}

QPalette screenshotPalette(bool dark)
{
    std::unique_ptr<QStyle> fusion(QStyleFactory::create(QStringLiteral("Fusion")));
    QPalette p = fusion->standardPalette();
    // The dark palette only overrides some roles on top of Fusion's standard palette; every other
    // role keeps its light value.
    if (!dark)
        return p;
    const QColor window(0x2a, 0x2a, 0x2e), base(0x1e, 0x1e, 0x22), text(0xee, 0xee, 0xee);
    for (auto role : {QPalette::Window, QPalette::Button})
        p.setColor(role, window);
    p.setColor(QPalette::Base, base);
    p.setColor(QPalette::AlternateBase, window);
    for (auto role : {QPalette::WindowText, QPalette::Text, QPalette::ButtonText})
        p.setColor(role, text);
    p.setColor(QPalette::Highlight, QColor(0x35, 0x84, 0xe4));
    p.setColor(QPalette::HighlightedText, Qt::white);
    return p;
}

QStringList menuTexts(QMenu* menu)
{
    // A sentinel entry makes a list comparison fail with readable output instead of dereferencing
    // null.
    if (!menu)
        return {QStringLiteral("<no menu>")};
    QStringList out;
    for (QAction* action : menu->actions())
        out.append(action->isSeparator() ? QStringLiteral("---") : action->text());
    return out;
}

void trigger(QMenu* menu, const QString& text)
{
    // QVERIFY and QFAIL return only from this helper on failure, so a caller that must stop has to
    // check QTest::currentTestFailed().
    QVERIFY(menu);
    for (QAction* action : menu->actions())
        if (action->text() == text) {
            action->trigger();
            menu->close();
            return;
        }
    QFAIL(qPrintable(QStringLiteral("no menu entry ") + text));
}

} // namespace corvane::test
