/*
 * Works out the desktop's light or dark choice from two sources and keeps each answer apart. The
 * portal side calls the Settings Read method at construction and again whenever the portal service
 * gains an owner. It also listens for SettingChanged, and drops back to no preference when the
 * owner goes away. The KDE side parses kdeglobals at construction and on every file or folder
 * change the watcher reports, re-arming the watch each time. Each side emits changed() only when
 * its stored value really differs.
 */
#include "platform/ColorSchemeWatcher.h"

#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDBusServiceWatcher>
#include <QDBusVariant>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QFileSystemWatcher>
#include <QStandardPaths>

#include <algorithm>
#include <optional>

namespace corvane {

namespace {

const QString kPortalService = QStringLiteral("org.freedesktop.portal.Desktop");
const QString kPortalPath = QStringLiteral("/org/freedesktop/portal/desktop");
const QString kSettings = QStringLiteral("org.freedesktop.portal.Settings");
const QString kAppearance = QStringLiteral("org.freedesktop.appearance");
const QString kColorScheme = QStringLiteral("color-scheme");

// Read answers a variant inside a variant; SettingChanged one level less.
QVariant unwrapped(QVariant value)
{
    // The cap of four levels ends the loop even for a reply that keeps nesting variants. A value
    // that is not a QDBusVariant passes through untouched.
    for (int depth = 0; depth < 4 && value.canConvert<QDBusVariant>(); ++depth)
        value = value.value<QDBusVariant>().variant();
    return value;
}

ColorScheme fromVariant(const QVariant& value)
{
    bool ok = false;
    // A value that is not a number fails toUInt and counts as no preference. Numbers other than 1
    // and 2 end the same way through portalColorScheme.
    const uint number = unwrapped(value).toUInt(&ok);
    return ok ? portalColorScheme(number) : ColorScheme::noPreference;
}

ColorScheme schemeInFile(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return ColorScheme::noPreference;
    // The colour sections come early; a runaway file is not read whole.
    return kdeColorScheme(QString::fromUtf8(file.read(1 << 20)));
}

} // namespace

const char* colorSchemeName(ColorScheme scheme)
{
    switch (scheme) {
    case ColorScheme::noPreference:
        return "no preference";
    case ColorScheme::dark:
        return "dark";
    case ColorScheme::light:
        return "light";
    }
    // Reached only for a value outside the enum, such as one cast from a plain integer.
    return "no preference";
}

ColorScheme portalColorScheme(uint value)
{
    switch (value) {
    case 1:
        return ColorScheme::dark;
    case 2:
        return ColorScheme::light;
    default:
        return ColorScheme::noPreference;
    }
}

ColorScheme kdeColorScheme(const QString& kdeglobals)
{
    QString section;
    QString schemeName;
    std::optional<bool> darkBackground;
    for (QString line : kdeglobals.split(QLatin1Char('\n'))) {
        line = line.trimmed();
        if (line.startsWith(QLatin1Char('['))) {
            // For "[Colors:Window]" indexOf gives 14, so mid(1, 13) yields "Colors:Window". A
            // header with no ']' gives a length of -2, and mid then takes the rest of the line.
            section = line.mid(1, line.indexOf(QLatin1Char(']')) - 1);
            continue;
        }
        const qsizetype equals = line.indexOf(QLatin1Char('='));
        // Skips lines with no '=' and lines whose key would be empty because they start with '='.
        if (equals <= 0 || line.startsWith(QLatin1Char('#')))
            continue;
        QString key = line.left(equals).trimmed();
        // KDE's flags ("Key[$e]") and localised keys ("Key[de]") are not other keys.
        key = key.left(key.indexOf(QLatin1Char('['))).trimmed();
        const QString value = line.mid(equals + 1).trimmed();
        if (section == QLatin1String("General") && key == QLatin1String("ColorScheme")) {
            schemeName = value;
        } else if (section == QLatin1String("Colors:Window") &&
                   key == QLatin1String("BackgroundNormal")) {
            const QStringList parts = value.split(QLatin1Char(','));
            if (parts.size() < 3)
                continue;
            int channels[3] = {};
            bool ok = true;
            for (int i = 0; i < 3 && ok; ++i) {
                channels[i] = parts.at(i).trimmed().toInt(&ok);
                ok = ok && channels[i] >= 0 && channels[i] <= 255;
            }
            if (!ok)
                continue;
            // The HSL lightness, as QColor::lightness() gives it.
            const int high = std::max({channels[0], channels[1], channels[2]});
            const int low = std::min({channels[0], channels[1], channels[2]});
            // Worked example: "49,54,59" gives (59+49)/2 = 54, which is dark. "239,240,241" gives
            // 240, which is light. When several valid BackgroundNormal lines appear, the last one
            // decides.
            darkBackground = (high + low) / 2 < 128;
        }
    }
    if (darkBackground)
        return *darkBackground ? ColorScheme::dark : ColorScheme::light;
    // Reached only when no usable background colour was found. "BreezeDark" then reads as dark,
    // and "Breeze" as light.
    if (schemeName.isEmpty())
        return ColorScheme::noPreference;
    return schemeName.contains(QLatin1String("dark"), Qt::CaseInsensitive) ? ColorScheme::dark
                                                                           : ColorScheme::light;
}

ColorSchemeWatcher::ColorSchemeWatcher(QDBusConnection bus, QString kdeglobalsPath, QObject* parent)
    : QObject(parent), m_bus(std::move(bus)), m_kdeglobals(std::move(kdeglobalsPath)),
      m_files(new QFileSystemWatcher(this))
{
    // Editors and KDE's own config writer replace the file instead of writing into it, and a
    // replaced file drops out of the watch: the folder's watch notices it coming back.
    connect(m_files, &QFileSystemWatcher::fileChanged, this, &ColorSchemeWatcher::readKde);
    connect(m_files, &QFileSystemWatcher::directoryChanged, this, &ColorSchemeWatcher::readKde);
    watchKde();
    // The watch is set before the first read, so an edit landing between the two still reaches
    // readKde.
    m_kde = schemeInFile(m_kdeglobals);

    // Without a bus the portal answer stays at no preference and only kdeglobals is followed.
    if (!m_bus.isConnected())
        return;
    // QtDBus only takes a slot whose argument types it knows, and it learns QDBusVariant late.
    qRegisterMetaType<QDBusVariant>();
    m_bus.connect(kPortalService, kPortalPath, kSettings, QStringLiteral("SettingChanged"), this,
                  SLOT(settingChanged(QString, QString, QDBusVariant)));
    // A portal that starts (or restarts) after us has the word from then on.
    auto* owners = new QDBusServiceWatcher(kPortalService, m_bus,
                                           QDBusServiceWatcher::WatchForOwnerChange, this);
    connect(owners, &QDBusServiceWatcher::serviceRegistered, this, &ColorSchemeWatcher::readPortal);
    connect(owners, &QDBusServiceWatcher::serviceUnregistered, this,
            [this] { setPortal(ColorScheme::noPreference); });
    // The answer arrives asynchronously, so portal() reports no preference until portalRead runs.
    readPortal();
}

QString ColorSchemeWatcher::defaultKdeglobalsPath()
{
    return QDir(QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation))
        .filePath(QStringLiteral("kdeglobals"));
}

void ColorSchemeWatcher::readPortal()
{
    QDBusMessage call = QDBusMessage::createMethodCall(kPortalService, kPortalPath, kSettings,
                                                       QStringLiteral("Read"));
    call << kAppearance << kColorScheme;
    // Never started on demand here: a desktop without a portal simply gives no answer.
    call.setAutoStartService(false);
    // After 2000 ms with no answer the reply is an error, and portalRead keeps the current value.
    auto* pending = new QDBusPendingCallWatcher(m_bus.asyncCall(call, 2000), this);
    connect(pending, &QDBusPendingCallWatcher::finished, this, &ColorSchemeWatcher::portalRead);
}

void ColorSchemeWatcher::portalRead(QDBusPendingCallWatcher* call)
{
    // Deletion waits for the event loop, so the reply can still be read from the watcher below.
    call->deleteLater();
    const QDBusPendingReply<QDBusVariant> reply = *call;
    if (reply.isError())
        return; // no portal, or one without the setting: keep what we know
    setPortal(fromVariant(QVariant::fromValue(reply.value())));
}

void ColorSchemeWatcher::settingChanged(const QString& nameSpace, const QString& key,
                                        const QDBusVariant& value)
{
    // Every other setting, in any namespace, arrives on the same signal and is ignored here.
    if (nameSpace == kAppearance && key == kColorScheme)
        setPortal(fromVariant(QVariant::fromValue(value)));
}

void ColorSchemeWatcher::setPortal(ColorScheme scheme)
{
    // An equal answer, such as a Read reply repeating what SettingChanged already gave, emits
    // nothing.
    if (scheme == m_portal)
        return;
    m_portal = scheme;
    Q_EMIT changed();
}

void ColorSchemeWatcher::readKde()
{
    // Re-added first, because a replaced file drops out of the watcher. While the file is absent
    // only its folder is watched, and the scheme reads as no preference until the file returns.
    watchKde();
    const ColorScheme scheme = schemeInFile(m_kdeglobals);
    if (scheme == m_kde)
        return;
    m_kde = scheme;
    Q_EMIT changed();
}

void ColorSchemeWatcher::watchKde()
{
    const QFileInfo file(m_kdeglobals);
    const QString folder = file.absolutePath();
    // Checked against the current watch lists, so repeated calls from readKde never add a path
    // twice. A missing folder is simply not watched.
    if (QFileInfo(folder).isDir() && !m_files->directories().contains(folder))
        m_files->addPath(folder);
    if (file.exists() && !m_files->files().contains(file.absoluteFilePath()))
        m_files->addPath(file.absoluteFilePath());
}

} // namespace corvane
