#pragma once

#include "platform/SettingsStore.h"

#include <QHash>
#include <QJsonObject>
#include <QJsonValue>
#include <QString>

namespace corvane {

// The settings file: one JSON object mapping each key to its value. Integers, booleans and
// texts are plain JSON values; a blob is {"base64": "..."}. Every write re-reads the file under
// a lock, changes our keys and atomically replaces the file, so two processes never leave a
// mix and neither loses the other's keys. A write that finds the lock held fails at once.
class JsonFileSettingsStore : public SettingsStore
{
public:
    explicit JsonFileSettingsStore(QString filePath);

    // $XDG_CONFIG_HOME/corvane-monitor/settings.json, ~/.config when the variable is unset.
    [[nodiscard]] static QString defaultFilePath();

    [[nodiscard]] std::optional<qint64> integer(const QString& key) const override;
    [[nodiscard]] std::optional<bool> boolean(const QString& key) const override;
    [[nodiscard]] std::optional<QString> text(const QString& key) const override;
    [[nodiscard]] std::optional<QByteArray> blob(const QString& key) const override;
    [[nodiscard]] bool contains(const QString& key) const override;
    void set(const QString& key, std::optional<SettingsValue> value) override;
    // One lock, one re-read and one replacement of the file for all of them.
    void setAll(const QList<SettingsWrite>& writes) override;

    [[nodiscard]] const QString& filePath() const { return m_filePath; }
    // Empty when the file was absent or usable at start; otherwise why it could not be used,
    // for example "not valid JSON at byte 12 (…)". Such a file reads as no settings.
    [[nodiscard]] const QString& readError() const { return m_readError; }
    // That error with the file's path and what the next write does with the file.
    [[nodiscard]] QString whyUnreadable() const override;
    // Empty after a write that reached the disk; otherwise why the last write did not.
    [[nodiscard]] QString lastWriteError() const override { return m_lastWriteError; }
    // Written beside the settings file, owner-only.
    Result<QString> keepCopy(const QString& key, const QString& name) override;

private:
    enum class FileState
    {
        missing,
        readable,
        unreadable, // a regular file we cannot use: moved aside on the next write
        notRegular  // a FIFO, device, directory...: never read, moved or replaced
    };
    void stage(const QString& key, const std::optional<SettingsValue>& value);
    void commit();
    [[nodiscard]] FileState readFile(QJsonObject& into, QString* why = nullptr) const;
    bool moveAside() const;
    bool writeFile(const QJsonObject& values);

    QString m_filePath;
    QJsonObject m_values;
    // Changes not yet on disk, in memory already; an absent value is a removal.
    QHash<QString, std::optional<QJsonValue>> m_pending;
    QString m_lastWriteError;
    QString m_readError;
};

} // namespace corvane
