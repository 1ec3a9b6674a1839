#pragma once

#include <QDBusConnection>
#include <QDBusVariant>
#include <QObject>
#include <QString>

class QDBusPendingCallWatcher;
class QFileSystemWatcher;

namespace corvane {

// The desktop's light or dark choice, in the portal's numbering.
enum class ColorScheme
{
    noPreference = 0,
    dark = 1,
    light = 2
};

[[nodiscard]] const char* colorSchemeName(ColorScheme scheme);
// The portal's value; anything it does not define counts as no preference.
[[nodiscard]] ColorScheme portalColorScheme(uint value);
// What a kdeglobals file says: the window background's lightness where it gives one (a scheme's
// name says nothing reliable about it), else whether the scheme's name says dark. Nothing when
// the file names no scheme.
[[nodiscard]] ColorScheme kdeColorScheme(const QString& kdeglobals);

// Follows the desktop's light/dark choice from the two places desktops publish it: the XDG
// desktop portal's appearance setting on the session bus and KDE's kdeglobals file. Each source
// is kept apart, since which one wins is the caller's decision.
class ColorSchemeWatcher : public QObject
{
    Q_OBJECT

public:
    ColorSchemeWatcher(QDBusConnection bus, QString kdeglobalsPath, QObject* parent = nullptr);

    // $XDG_CONFIG_HOME/kdeglobals.
    [[nodiscard]] static QString defaultKdeglobalsPath();

    [[nodiscard]] ColorScheme portal() const { return m_portal; }
    [[nodiscard]] ColorScheme kde() const { return m_kde; }

Q_SIGNALS:
    // Either source changed its answer.
    void changed();

private Q_SLOTS:
    void settingChanged(const QString& nameSpace, const QString& key, const QDBusVariant& value);

private:
    void readPortal();
    void portalRead(QDBusPendingCallWatcher* call);
    void setPortal(ColorScheme scheme);
    void readKde();
    void watchKde();

    QDBusConnection m_bus;
    QString m_kdeglobals;
    QFileSystemWatcher* m_files = nullptr;
    ColorScheme m_portal = ColorScheme::noPreference;
    ColorScheme m_kde = ColorScheme::noPreference;
};

} // namespace corvane
