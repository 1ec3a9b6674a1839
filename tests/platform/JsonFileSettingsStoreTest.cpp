/*
 * Tests JsonFileSettingsStore, a settings store backed by one JSON object file, using Qt Test
 * slots where each name ending in _data fills a table for the slot of the same name. init gives
 * every test its own QTemporaryDir, path() names settings.json inside it, and cleanup restores the
 * HOME and XDG_CONFIG_HOME values that initTestCase saved. The helpers in the anonymous namespace
 * gather the four typed reads into a comparable Reads, write and read raw bytes, parse the file
 * back into an object, read permission bits, and take UTC stamps from the names of files the store
 * sets aside. The tests cover round trips, strict matching of value kinds, the base64 blob form,
 * key removal, file modes and the default path. They also cover damaged and non-regular files, two
 * writer processes, numbers beyond a double, copies of unreadable values, and a ServerMonitor that
 * restarts over such a copy.
 */
#include "platform/JsonFileSettingsStore.h"
#include "monitor/ServerMonitor.h"
#include "records/JsonWalk.h"

#include "TestSupport.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLockFile>
#include <QProcess>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <cstring>
#include <ctime>
#include <memory>
#include <sys/inotify.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

using namespace corvane;
using corvane::test::nodeOf;

using StoredValue = std::optional<SettingsValue>;
// These declarations let QTest::addColumn and QFETCH carry the two types in data tables.
Q_DECLARE_METATYPE(corvane::SettingsValue)
Q_DECLARE_METATYPE(StoredValue)

namespace {

// This is the key most tests write and read. It matches the "k" spelled out in the raw JSON of the
// data rows.
const QString kKey = QStringLiteral("k");

// What each of the four typed reads gives for one key.
struct Reads
{
    // Each field is empty when that typed read found nothing.
    std::optional<qint64> integer;
    std::optional<bool> boolean;
    std::optional<QString> text;
    std::optional<QByteArray> blob;
    // The defaulted equality compares all four optionals. A read of the wrong kind that finds a
    // value therefore fails the comparison just as a missing read does.
    friend bool operator==(const Reads&, const Reads&) = default;
};

// Calls each typed getter once for the key, through the SettingsStore interface.
Reads readsOf(const SettingsStore& store, const QString& key)
{
    return {store.integer(key), store.boolean(key), store.text(key), store.blob(key)};
}

// Only the read of the value's own kind finds it.
Reads expectedReads(const StoredValue& value)
{
    // A default Reads has all four fields empty, which is what an absent value must produce.
    Reads reads;
    if (!value)
        return reads;
    // Dispatches on the variant's active alternative. The final branch uses std::get, which would
    // throw if the value held a type other than the four handled here.
    if (const auto* i = std::get_if<qint64>(&*value))
        reads.integer = *i;
    else if (const auto* b = std::get_if<bool>(&*value))
        reads.boolean = *b;
    else if (const auto* s = std::get_if<QString>(&*value))
        reads.text = *s;
    else
        reads.blob = std::get<QByteArray>(*value);
    return reads;
}

// Builds the failure message. For example, an integer 5 alone prints "integer 5, boolean -, text
// -, blob -".
QByteArray describe(const Reads& reads)
{
    QStringList parts;
    parts << (reads.integer ? QString::number(*reads.integer) : QStringLiteral("-"));
    parts << (reads.boolean ? (*reads.boolean ? QStringLiteral("true") : QStringLiteral("false"))
                            : QStringLiteral("-"));
    parts << (reads.text ? QLatin1Char('"') + *reads.text + QLatin1Char('"') : QStringLiteral("-"));
    // Blobs are printed as hex so that zero and high bytes stay readable in the test log.
    parts << (reads.blob ? QString::fromLatin1(reads.blob->toHex()) : QStringLiteral("-"));
    return QStringLiteral("integer %1, boolean %2, text %3, blob %4")
        .arg(parts[0], parts[1], parts[2], parts[3])
        .toUtf8();
}

// Parent folders are created first, so tests can place files in folders that do not exist yet. A
// failed QVERIFY or QCOMPARE here records the failure and returns from this helper only.
void writeBytes(const QString& path, const QByteArray& bytes)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    QVERIFY2(file.open(QIODevice::WriteOnly | QIODevice::Truncate), qPrintable(path));
    // Truncate replaces any earlier contents. The comparison checks that every byte was written.
    QCOMPARE(file.write(bytes), bytes.size());
}

// Returns an empty array when the file cannot be opened, so a missing file and an empty one read
// the same here.
QByteArray readBytes(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return file.readAll();
}

// Opens a fresh store, so the check sees only what reached the disk and not what a writer holds in
// memory.
void verifyReads(const QString& path, const StoredValue& expected)
{
    const JsonFileSettingsStore store(path);
    // The second readsOf call only builds the failure message.
    QVERIFY2(readsOf(store, kKey) == expectedReads(expected), describe(readsOf(store, kKey)));
}

// The file on disk as a JSON object; none when it is missing or not one object.
std::optional<QJsonObject> diskObject(const QString& path)
{
    // A missing file and one that does not parse both give nullopt; the early check just skips the
    // parse.
    if (!QFileInfo::exists(path))
        return std::nullopt;
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(readBytes(path), &error);
    // Documents holding an array, a string or null count as not an object.
    if (error.error != QJsonParseError::NoError || !document.isObject())
        return std::nullopt;
    return document.object();
}

// Returns the permission bits, including setuid, setgid and sticky (mask 07777), or -1 when stat
// fails. Callers compare the result with 0600 or print it in octal, for example "600".
int modeOf(const QString& path)
{
    // Value-initialised, so every field starts at zero.
    struct stat info
    {
    };
    if (::stat(QFile::encodeName(path).constData(), &info) != 0)
        return -1;
    return static_cast<int>(info.st_mode & 07777);
}

// Seconds since the epoch read from the first fourteen digits of a name (yyyyMMddHHmmss, any
// separators), taken as UTC.
std::optional<qint64> utcStampIn(const QString& text)
{
    // Collecting only the digits makes separators irrelevant. A name shaped like
    // yyyyMMddTHHmmssZ-1.json yields 15 digits, and only the first 14 are used.
    QString digits;
    for (const QChar c : text)
        if (c.isDigit())
            digits.append(c);
    // Fewer than 14 digits means there is no stamp.
    if (digits.size() < 14)
        return std::nullopt;
    const QDateTime stamp =
        QDateTime::fromString(digits.left(14), QStringLiteral("yyyyMMddHHmmss"));
    // An impossible field, such as month 13, gives an invalid QDateTime.
    if (!stamp.isValid())
        return std::nullopt;
    // fromString reads the digits as local time, so the same fields are rebuilt as UTC. With TZ
    // set five and a half hours away from UTC, a name written in local time would miss the
    // one-second window the callers allow.
    return QDateTime(stamp.date(), stamp.time(), Qt::UTC).toSecsSinceEpoch();
}

// Creates a Unix socket node at the path by binding, then closes the descriptor at once, leaving
// the node on disk with nothing listening. Returns false when socket fails or when the path does
// not fit in sun_path.
bool makeSocket(const QString& path)
{
    const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address = {};
    address.sun_family = AF_UNIX;
    const QByteArray name = QFile::encodeName(path);
    // The >= comparison keeps one byte free for the terminating zero, which the zeroed address
    // already supplies.
    if (fd < 0 || name.size() >= qsizetype(sizeof address.sun_path))
        return false;
    std::memcpy(address.sun_path, name.constData(), name.size());
    const bool bound = ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
    ::close(fd);
    return bound;
}

// Lists copies that keepCopy made under the base name serverProfiles. System and Hidden make any
// kind of node count, and sorting by name gives stable comparisons.
QStringList copiesIn(const QString& dir)
{
    return QDir(dir).entryList({QStringLiteral("serverProfiles.unreadable-*")},
                               QDir::AllEntries | QDir::System | QDir::Hidden, QDir::Name);
}

// Lists the files that writes moved aside as corrupt, in any order. Callers only count them or
// compare with an empty list.
QStringList asideIn(const QString& dir)
{
    return QDir(dir).entryList({QStringLiteral("settings.json.corrupt-*")},
                               QDir::AllEntries | QDir::System | QDir::Hidden);
}

} // namespace

// Each private slot is one test function. A slot whose name ends in _data supplies the rows for
// the slot of the same name.
class JsonFileSettingsStoreTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void init();
    void cleanup();

    void roundTrip_data();
    void roundTrip();
    void readsOnlyTheStoredKind_data();
    void readsOnlyTheStoredKind();
    void blobForm_data();
    void blobForm();
    void absentValueRemovesKey_data();
    void absentValueRemovesKey();
    void fileHoldsDocumentedForm();
    void permissions_data();
    void permissions();
    void defaultFilePath_data();
    void defaultFilePath();
    void unreadableFile_data();
    void unreadableFile();
    void storesOnOneFileKeepEachOthersKeys();
    void severalKeysInOneReplacement();
    void twoProcessesWritingAtOnce();
    void writeThatCannotReachDiskStaysInMemory();
    void notARegularFile_data();
    void notARegularFile();
    void damagedWhileRunning_data();
    void damagedWhileRunning();
    void readErrorSaysWhere_data();
    void readErrorSaysWhere();
    void numberBeyondDoubleCostsOnlyItsKey();
    void numbersBeyondDoubleSurviveWrites();
    void halfSurrogatePairIsStoredReadable();
    void keepsCopyOfUnreadableValue_data();
    void keepsCopyOfUnreadableValue();
    void copyIsNeverReplaced();
    void unreadableServerListOutlivesTheNextSave();

private:
    // Names the settings file inside this test's temporary folder. It is valid only between init
    // and cleanup, while m_dir is set.
    [[nodiscard]] QString path() const { return m_dir->path() + QStringLiteral("/settings.json"); }

    // Created anew in init and reset in cleanup, which deletes everything the test left behind.
    std::unique_ptr<QTemporaryDir> m_dir;
    // HOME as it was before any test changed it.
    QByteArray m_home;
    QByteArray m_xdg;
    // Tracked separately because an empty XDG_CONFIG_HOME and an unset one are distinct cases in
    // defaultFilePath.
    bool m_xdgWasSet = false;
};

// Runs once before all tests. tzset makes the C library take up the new TZ at once, and the
// environment variables are saved here for cleanup to restore.
void JsonFileSettingsStoreTest::initTestCase()
{
    // Away from UTC, so that a local-time stamp on a moved-aside file cannot pass for UTC.
    qputenv("TZ", "IST-5:30");
    ::tzset();
    m_home = qgetenv("HOME");
    m_xdgWasSet = qEnvironmentVariableIsSet("XDG_CONFIG_HOME");
    m_xdg = qgetenv("XDG_CONFIG_HOME");
}

// A failure here makes Qt Test skip the body of the test about to run.
void JsonFileSettingsStoreTest::init()
{
    m_dir = std::make_unique<QTemporaryDir>();
    QVERIFY(m_dir->isValid());
}

void JsonFileSettingsStoreTest::cleanup()
{
    // Runs after every test, undoing the environment changes made by defaultFilePath.
    qputenv("HOME", m_home);
    if (m_xdgWasSet)
        qputenv("XDG_CONFIG_HOME", m_xdg);
    else
        qunsetenv("XDG_CONFIG_HOME");
    m_dir.reset();
}

void JsonFileSettingsStoreTest::roundTrip_data()
{
    // One row for each value kind and for each edge of its range.
    QTest::addColumn<SettingsValue>("value");
    QTest::newRow("integer zero") << SettingsValue(qint64(0));
    QTest::newRow("negative integer") << SettingsValue(qint64(-42));
    // 9007199254740993 is 2^53 + 1, which no double can hold. Stored through a double, it would
    // read back as 9007199254740992.
    QTest::newRow("integer beyond double precision") << SettingsValue(qint64(9007199254740993));
    QTest::newRow("largest integer") << SettingsValue(std::numeric_limits<qint64>::max());
    QTest::newRow("smallest integer") << SettingsValue(std::numeric_limits<qint64>::min());
    QTest::newRow("true") << SettingsValue(true);
    QTest::newRow("false") << SettingsValue(false);
    // Empty text and the empty blob below must stay distinct kinds after a round trip.
    QTest::newRow("empty text") << SettingsValue(QString());
    QTest::newRow("text that looks like a number") << SettingsValue(QStringLiteral("5"));
    QTest::newRow("text with quotes, newline and non-ASCII")
        << SettingsValue(QStringLiteral("a \"b\"\n\\ \u00e9\u2014\U0001F600"));
    QTest::newRow("empty blob") << SettingsValue(QByteArray());
    // The length is given explicitly because the data starts with a zero byte. Nine bytes covers
    // the eight written characters plus the literal's terminating zero.
    QTest::newRow("binary blob") << SettingsValue(QByteArray("\x00\xff\xfb\x01 {}\"", 9));
    // Bytes that happen to be JSON must come back as the same bytes, not as parsed structure.
    QTest::newRow("JSON text as blob") << SettingsValue(QByteArray(R"([{"id":"x"}])"));
    QString controls;
    // Covers every C0 control from 1 to 0x1f, with zero left out. DEL, U+2028, a backslash and a
    // quote are appended because JSON writers escape each of them differently.
    for (char16_t c = 1; c < 0x20; ++c)
        controls += QChar(c);
    QTest::newRow("text with every control character")
        << SettingsValue(controls + QStringLiteral("\u007f\u2028\\\""));
}

void JsonFileSettingsStoreTest::roundTrip()
{
    QFETCH(SettingsValue, value);
    const Reads expected = expectedReads(value);
    {
        JsonFileSettingsStore writer(path());
        writer.set(kKey, value);
        // An empty lastWriteError means the write reached the disk.
        QVERIFY2(writer.lastWriteError().isEmpty(), qPrintable(writer.lastWriteError()));
        QVERIFY2(readsOf(writer, kKey) == expected, describe(readsOf(writer, kKey)));
    }
    // A store opened afterwards reads what reached the disk.
    const JsonFileSettingsStore reader(path());
    QVERIFY2(readsOf(reader, kKey) == expected, describe(readsOf(reader, kKey)));
}

void JsonFileSettingsStoreTest::readsOnlyTheStoredKind_data()
{
    // Each row gives raw file bytes and the one value that should be read. An empty StoredValue
    // means all four reads must come back empty.
    QTest::addColumn<QByteArray>("file");
    QTest::addColumn<StoredValue>("expected");
    QTest::newRow("integer") << QByteArray(R"({"k":5})") << StoredValue(qint64(5));
    // A stored 0 must not be read as the boolean false.
    QTest::newRow("zero is not false") << QByteArray(R"({"k":0})") << StoredValue(qint64(0));
    QTest::newRow("boolean") << QByteArray(R"({"k":true})") << StoredValue(true);
    QTest::newRow("digits as text are not an integer")
        << QByteArray(R"({"k":"5"})") << StoredValue(QStringLiteral("5"));
    QTest::newRow("word true as text is not a boolean")
        << QByteArray(R"({"k":"true"})") << StoredValue(QStringLiteral("true"));
    QTest::newRow("base64 as plain text is not a blob")
        << QByteArray(R"({"k":"aGk="})") << StoredValue(QStringLiteral("aGk="));
    // A fraction is not an integer and is none of the other kinds, so nothing is read.
    QTest::newRow("fraction") << QByteArray(R"({"k":5.5})") << StoredValue();
    // 9223372036854775808 is 2^63, one more than the largest qint64.
    QTest::newRow("integer beyond 64 bits")
        << QByteArray(R"({"k":9223372036854775808})") << StoredValue();
    QTest::newRow("number beyond a double") << QByteArray(R"({"k":1e400})") << StoredValue();
    QTest::newRow("negative number beyond a double")
        << QByteArray(R"({"k":-1E+400})") << StoredValue();
    // 0e400 is exactly zero despite its exponent, so it still reads as the integer 0.
    QTest::newRow("zero with a huge exponent")
        << QByteArray(R"({"k":0e400})") << StoredValue(qint64(0));
    QTest::newRow("null") << QByteArray(R"({"k":null})") << StoredValue();
    QTest::newRow("array") << QByteArray(R"({"k":[1]})") << StoredValue();
    QTest::newRow("other key only") << QByteArray(R"({"other":1})") << StoredValue();
}

void JsonFileSettingsStoreTest::readsOnlyTheStoredKind()
{
    QFETCH(QByteArray, file);
    QFETCH(StoredValue, expected);
    // The raw bytes go straight to disk, bypassing the store's writer.
    writeBytes(path(), file);
    verifyReads(path(), expected);
}

void JsonFileSettingsStoreTest::blobForm_data()
{
    QTest::addColumn<QByteArray>("file");
    QTest::addColumn<StoredValue>("expected");
    // A blob is an object with exactly one key, "base64", holding text in the standard alphabet.
    // Every other row breaks one part of that form and must read as nothing.
    QTest::newRow("standard base64")
        << QByteArray(R"({"k":{"base64":"aGk="}})") << StoredValue(QByteArray("hi"));
    QTest::newRow("empty") << QByteArray(R"({"k":{"base64":""}})") << StoredValue(QByteArray());
    QTest::newRow("plus and slash")
        << QByteArray(R"({"k":{"base64":"+/8="}})") << StoredValue(QByteArray("\xfb\xff"));
    // The '-' and '_' of the URL-safe alphabet are refused.
    QTest::newRow("url-safe alphabet") << QByteArray(R"({"k":{"base64":"-_8="}})") << StoredValue();
    QTest::newRow("character outside the alphabet")
        << QByteArray(R"({"k":{"base64":"a*k="}})") << StoredValue();
    QTest::newRow("number instead of text") << QByteArray(R"({"k":{"base64":5}})") << StoredValue();
    QTest::newRow("null instead of text")
        << QByteArray(R"({"k":{"base64":null}})") << StoredValue();
    QTest::newRow("key in other case") << QByteArray(R"({"k":{"Base64":"aGk="}})") << StoredValue();
    QTest::newRow("empty object") << QByteArray(R"({"k":{}})") << StoredValue();
    // Any key besides base64 makes the object something other than a blob.
    QTest::newRow("extra key beside base64")
        << QByteArray(R"({"k":{"base64":"aGk=","x":1}})") << StoredValue();
    QTest::newRow("array holding the text") << QByteArray(R"({"k":["aGk="]})") << StoredValue();
}

void JsonFileSettingsStoreTest::blobForm()
{
    QFETCH(QByteArray, file);
    QFETCH(StoredValue, expected);
    writeBytes(path(), file);
    verifyReads(path(), expected);
}

void JsonFileSettingsStoreTest::absentValueRemovesKey_data()
{
    // The "present" column chooses whether the key is stored before it is removed.
    QTest::addColumn<bool>("present");
    QTest::newRow("stored key") << true;
    QTest::newRow("key never stored") << false;
}

// Removal must succeed and leave no trace, whether or not the key was ever stored.
void JsonFileSettingsStoreTest::absentValueRemovesKey()
{
    QFETCH(bool, present);
    JsonFileSettingsStore store(path());
    // A second key proves that removal takes out only the named key.
    store.set(QStringLiteral("keep"), SettingsValue(QStringLiteral("kept")));
    if (present)
        store.set(kKey, SettingsValue(qint64(1)));

    // Passing std::nullopt is how a key is removed.
    store.set(kKey, std::nullopt);
    QVERIFY(store.lastWriteError().isEmpty());
    QCOMPARE(readsOf(store, kKey), Reads{});

    // The disk must hold only "keep", with no leftover "k" written as null.
    const std::optional<QJsonObject> disk = diskObject(path());
    QVERIFY(disk);
    QCOMPARE(disk->keys(), QStringList{QStringLiteral("keep")});
    const JsonFileSettingsStore reader(path());
    QCOMPARE(readsOf(reader, kKey), Reads{});
    QCOMPARE(reader.text(QStringLiteral("keep")), QStringLiteral("kept"));
}

void JsonFileSettingsStoreTest::fileHoldsDocumentedForm()
{
    JsonFileSettingsStore store(path());
    store.set(QStringLiteral("int"), SettingsValue(qint64(42)));
    store.set(QStringLiteral("max"), SettingsValue(std::numeric_limits<qint64>::max()));
    store.set(QStringLiteral("bool"), SettingsValue(false));
    store.set(QStringLiteral("text"), SettingsValue(QStringLiteral("\u00e9 \"q\"")));
    store.set(QStringLiteral("blob"), SettingsValue(QByteArray("\x00\x01hi", 4)));

    // Read straight from the disk: every write is there when the setter returns.
    const std::optional<QJsonObject> disk = diskObject(path());
    // If the file does not parse, the failure message shows its raw bytes.
    QVERIFY2(disk, readBytes(path()).constData());
    // The blob is expected in its documented form, an object holding the base64 text.
    const QJsonObject expected{
        {QStringLiteral("int"), 42},
        {QStringLiteral("max"), QJsonValue(std::numeric_limits<qint64>::max())},
        {QStringLiteral("bool"), false},
        {QStringLiteral("text"), QStringLiteral("\u00e9 \"q\"")},
        {QStringLiteral("blob"),
         QJsonObject{{QStringLiteral("base64"), QStringLiteral("AAFoaQ==")}}},
    };
    QCOMPARE(*disk, expected);
    // Integers are written as JSON integers, not as numbers with a fraction or exponent.
    QCOMPARE(json::exactInteger(disk->value(QStringLiteral("int"))), qint64(42));
    QCOMPARE(json::exactInteger(disk->value(QStringLiteral("max"))),
             std::numeric_limits<qint64>::max());
    // Nothing is left beside the file: no temporary copy, no lock.
    QCOMPARE(QDir(m_dir->path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
             QStringList{QStringLiteral("settings.json")});
}

void JsonFileSettingsStoreTest::permissions_data()
{
    // The "preexisting" column chooses whether the folder and file already exist with looser
    // modes.
    QTest::addColumn<bool>("preexisting");
    QTest::newRow("folder and file created by the store") << false;
    QTest::newRow("folder and file already open to others") << true;
}

void JsonFileSettingsStoreTest::permissions()
{
    QFETCH(bool, preexisting);
    // The folder is two levels deep; when it does not exist, the store must create it.
    const QString folder = m_dir->path() + QStringLiteral("/config/corvane-monitor");
    const QString file = folder + QStringLiteral("/settings.json");
    // The existing folder and file are opened to group and others beforehand.
    if (preexisting) {
        writeBytes(file, "{}");
        QCOMPARE(::chmod(QFile::encodeName(folder).constData(), 0755), 0);
        QCOMPARE(::chmod(QFile::encodeName(file).constData(), 0644), 0);
    }
    JsonFileSettingsStore store(file);
    store.set(kKey, SettingsValue(true));
    QVERIFY2(store.lastWriteError().isEmpty(), qPrintable(store.lastWriteError()));
    // The mode is printed in octal so a failure shows, say, "644". Both the folder and the file
    // are expected to end up owner-only.
    QCOMPARE(QString::number(modeOf(file), 8), QStringLiteral("600"));
    QCOMPARE(QString::number(modeOf(folder), 8), QStringLiteral("700"));
}

void JsonFileSettingsStoreTest::defaultFilePath_data()
{
    QTest::addColumn<bool>("set");
    QTest::addColumn<QByteArray>("xdg");
    QTest::addColumn<QString>("expected"); // "~" stands for the home folder
    QTest::newRow("set") << true << QByteArray("/srv/cfg")
                         << QStringLiteral("/srv/cfg/corvane-monitor/settings.json");
    // An XDG_CONFIG_HOME that is set but empty falls back to the same default as an unset one.
    QTest::newRow("empty") << true << QByteArray()
                           << QStringLiteral("~/.config/corvane-monitor/settings.json");
    QTest::newRow("unset") << false << QByteArray()
                           << QStringLiteral("~/.config/corvane-monitor/settings.json");
    // Relative values are not base folders; the default applies.
    QTest::newRow("relative") << true << QByteArray("cfg")
                              << QStringLiteral("~/.config/corvane-monitor/settings.json");
}

void JsonFileSettingsStoreTest::defaultFilePath()
{
    QFETCH(bool, set);
    QFETCH(QByteArray, xdg);
    QFETCH(QString, expected);
    // A fake home inside the temporary folder keeps the expected path independent of the real one.
    // cleanup restores HOME afterwards.
    const QString home = m_dir->path() + QStringLiteral("/home");
    QVERIFY(QDir().mkpath(home));
    qputenv("HOME", QFile::encodeName(home));
    if (set)
        qputenv("XDG_CONFIG_HOME", xdg);
    else
        qunsetenv("XDG_CONFIG_HOME");
    // Replaces the "~" placeholder with the fake home before comparing.
    expected.replace(QLatin1Char('~'), home);
    QCOMPARE(JsonFileSettingsStore::defaultFilePath(), expected);
}

void JsonFileSettingsStoreTest::unreadableFile_data()
{
    // Each row is bytes that do not form exactly one JSON object.
    QTest::addColumn<QByteArray>("bytes");
    QTest::newRow("garbage") << QByteArray("not json at all {");
    QTest::newRow("empty file") << QByteArray();
    QTest::newRow("array") << QByteArray(R"([{"k":1}])");
    QTest::newRow("string") << QByteArray(R"("k")");
    QTest::newRow("null") << QByteArray("null");
    QTest::newRow("truncated object") << QByteArray(R"({"k":1,"t":"x)");
    // The first object is complete here, yet the trailing second one still makes the whole file
    // unreadable.
    QTest::newRow("two objects") << QByteArray(R"({"k":1}{"k":2})");
    QTest::newRow("binary") << QByteArray("\x00\xff\x00\x7b", 4);
}

void JsonFileSettingsStoreTest::unreadableFile()
{
    QFETCH(QByteArray, bytes);
    writeBytes(path(), bytes);

    JsonFileSettingsStore store(path());
    // Key "t" from the truncated row must not be read either, so nothing is salvaged from a
    // partial parse.
    QCOMPARE(readsOf(store, kKey), Reads{});
    QCOMPARE(readsOf(store, QStringLiteral("t")), Reads{});
    QVERIFY(!store.readError().isEmpty());
    // Reading alone leaves the file where it is.
    QCOMPARE(readBytes(path()), bytes);
    const QDir dir(m_dir->path());
    const QStringList corruptPattern{QStringLiteral("settings.json.corrupt-*")};
    // Files only, with Hidden included in case the moved-aside name starts with a dot.
    QVERIFY(dir.entryList(corruptPattern, QDir::Files | QDir::Hidden).isEmpty());

    // The two clock reads bracket the write, in whole seconds. The ±1 below allows for crossing a
    // second boundary.
    const qint64 before = QDateTime::currentSecsSinceEpoch();
    store.set(QStringLiteral("fresh"), SettingsValue(qint64(7)));
    const qint64 after = QDateTime::currentSecsSinceEpoch();
    QVERIFY2(store.lastWriteError().isEmpty(), qPrintable(store.lastWriteError()));

    // Exactly one file is moved aside, and it holds the original bytes unchanged.
    const QStringList aside = dir.entryList(corruptPattern, QDir::Files | QDir::Hidden);
    QCOMPARE(aside.size(), 1);
    QCOMPARE(readBytes(dir.filePath(aside.first())), bytes);
    const std::optional<qint64> stamp =
        utcStampIn(aside.first().mid(QStringLiteral("settings.json.corrupt-").size()));
    QVERIFY2(stamp, qPrintable(aside.first()));
    QVERIFY2(*stamp >= before - 1 && *stamp <= after + 1,
             qPrintable(aside.first() + QStringLiteral(" is not a UTC time of the write")));

    // The new file holds only the key just written; nothing from the unreadable file carries over.
    QCOMPARE(diskObject(path()), QJsonObject({{QStringLiteral("fresh"), 7}}));

    // The next write finds a good file: nothing more is moved aside.
    store.set(QStringLiteral("second"), SettingsValue(true));
    // The moved-aside list is the same as before, so no second copy was made.
    QCOMPARE(dir.entryList(corruptPattern, QDir::Files | QDir::Hidden), aside);
    QCOMPARE(diskObject(path()),
             QJsonObject({{QStringLiteral("fresh"), 7}, {QStringLiteral("second"), true}}));
}

void JsonFileSettingsStoreTest::storesOnOneFileKeepEachOthersKeys()
{
    // Two stores in one process on the same file, with no link between them except the disk.
    JsonFileSettingsStore first(path());
    JsonFileSettingsStore second(path());
    first.set(QStringLiteral("a"), SettingsValue(qint64(1)));
    second.set(QStringLiteral("b"), SettingsValue(qint64(2)));
    // Each write starts from what is on disk, so second now also knows the first's key.
    QCOMPARE(second.integer(QStringLiteral("a")), qint64(1));
    QCOMPARE(JsonFileSettingsStore(path()).integer(QStringLiteral("a")), qint64(1));
    QCOMPARE(JsonFileSettingsStore(path()).integer(QStringLiteral("b")), qint64(2));

    // A removal by one is not undone by the other's next write.
    first.set(QStringLiteral("a"), std::nullopt);
    second.set(QStringLiteral("c"), SettingsValue(qint64(3)));
    QCOMPARE(diskObject(path()), QJsonObject({{QStringLiteral("b"), 2}, {QStringLiteral("c"), 3}}));
    QCOMPARE(second.integer(QStringLiteral("a")), std::nullopt);
}

void JsonFileSettingsStoreTest::severalKeysInOneReplacement()
{
    // "theirs" is on disk before store writes, so store's writes must keep it.
    JsonFileSettingsStore other(path());
    other.set(QStringLiteral("theirs"), SettingsValue(qint64(7)));
    JsonFileSettingsStore store(path());
    store.set(QStringLiteral("gone"), SettingsValue(true));

    // Every write lands by renaming a finished file over the old one: count the renames.
    const int watch = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    QVERIFY(watch >= 0);
    const auto closeWatch = qScopeGuard([&] { ::close(watch); });
    QVERIFY(::inotify_add_watch(watch, QFile::encodeName(m_dir->path()).constData(), IN_MOVED_TO) >=
            0);
    // Three changes in one call, including the removal of "gone".
    store.setAll({{QStringLiteral("a"), SettingsValue(qint64(1))},
                  {QStringLiteral("b"), SettingsValue(QStringLiteral("x"))},
                  {QStringLiteral("gone"), std::nullopt}});
    QCOMPARE(store.lastWriteError(), QString());
    // The buffer is aligned for inotify_event so the casts below are valid.
    alignas(inotify_event) char buffer[4096];
    int renames = 0;
    for (ssize_t n = 0; (n = ::read(watch, buffer, sizeof buffer)) > 0;)
        for (char* at = buffer; at < buffer + n;) {
            const auto* event = reinterpret_cast<const inotify_event*>(at);
            // Events with len zero carry no name. Names are padded with zero bytes, so
            // QByteArray(const char*) stops at the real end.
            if (event->len && QByteArray(event->name) == "settings.json")
                ++renames;
            // Each record is the fixed header followed by len bytes of name.
            at += sizeof(inotify_event) + event->len;
        }
    // One rename means all three changes landed in a single replacement of the file.
    QCOMPARE(renames, 1);
    QCOMPARE(diskObject(path()), QJsonObject({{QStringLiteral("theirs"), 7},
                                              {QStringLiteral("a"), 1},
                                              {QStringLiteral("b"), QStringLiteral("x")}}));

    // Under another program's lock none of them reaches the disk; the next write takes all.
    QLockFile held(path() + QStringLiteral(".lock"));
    QVERIFY(held.tryLock(0));
    store.setAll({{QStringLiteral("a"), SettingsValue(qint64(2))},
                  {QStringLiteral("c"), SettingsValue(qint64(3))}});
    QVERIFY(!store.lastWriteError().isEmpty());
    // The failed write still keeps the new value in memory.
    QCOMPARE(store.integer(QStringLiteral("c")), qint64(3));
    // The disk still has the old "a".
    QCOMPARE(diskObject(path())->value(QStringLiteral("a")), QJsonValue(1));
    held.unlock();
    // Once the lock is released, a single set also writes the earlier pending changes to "a" and
    // "c".
    store.set(QStringLiteral("d"), SettingsValue(qint64(4)));
    QCOMPARE(diskObject(path()), QJsonObject({{QStringLiteral("theirs"), 7},
                                              {QStringLiteral("a"), 2},
                                              {QStringLiteral("b"), QStringLiteral("x")},
                                              {QStringLiteral("c"), 3},
                                              {QStringLiteral("d"), 4}}));
}

void JsonFileSettingsStoreTest::twoProcessesWritingAtOnce()
{
    // Each writer process writes this many keys.
    constexpr int kKeys = 150;
    // CORVANE_SETTINGS_WRITER is a macro naming the helper program. It is started with the file, a
    // key prefix and a key count.
    const QString writer = QStringLiteral(CORVANE_SETTINGS_WRITER);
    QVERIFY2(QFileInfo(writer).isExecutable(), qPrintable(writer));

    QProcess one;
    QProcess two;
    // The spies count finished signals while qWaitFor runs the event loop.
    QSignalSpy oneDone(&one, &QProcess::finished);
    QSignalSpy twoDone(&two, &QProcess::finished);
    one.start(writer, {path(), QStringLiteral("one"), QString::number(kKeys)});
    two.start(writer, {path(), QStringLiteral("two"), QString::number(kKeys)});
    QVERIFY(one.waitForStarted(10000));
    QVERIFY(two.waitForStarted(10000));

    // Replacement is atomic: whenever the file is there, it is one whole JSON object.
    QStringList brokenReads;
    // qWaitFor calls the lambda repeatedly while processing events, for up to 120 seconds.
    const bool finished = QTest::qWaitFor(
        [&] {
            // diskObject also fails when the file is missing. Checking existence after the failed
            // parse as well counts only a file that was present yet broken.
            if (QFileInfo::exists(path()) && !diskObject(path()) && QFileInfo::exists(path()))
                brokenReads << QString::fromUtf8(readBytes(path()).left(80));
            return oneDone.count() == 1 && twoDone.count() == 1;
        },
        120000);
    // On timeout, both children are killed and reaped before the failing QVERIFY returns.
    if (!finished) {
        one.kill();
        two.kill();
        one.waitForFinished(5000);
        two.waitForFinished(5000);
    }
    QVERIFY(finished);
    QVERIFY2(brokenReads.isEmpty(), qPrintable(brokenReads.join(QLatin1Char('\n'))));
    QCOMPARE(one.exitStatus(), QProcess::NormalExit);
    // On a non-zero exit, the writer's stderr becomes the failure message.
    QVERIFY2(one.exitCode() == 0, one.readAllStandardError().constData());
    QCOMPARE(two.exitStatus(), QProcess::NormalExit);
    QVERIFY2(two.exitCode() == 0, two.readAllStandardError().constData());

    const std::optional<QJsonObject> disk = diskObject(path());
    QVERIFY(disk);
    QCOMPARE(disk->size(), 2 * kKeys + 2);
    const JsonFileSettingsStore reader(path());
    // Each writer's keys must all be on disk; a lost update would show up as a missing key.
    for (const QString& prefix : {QStringLiteral("one"), QStringLiteral("two")})
        for (qint64 n = 0; n < kKeys; ++n) {
            const QString key = prefix + QLatin1Char('.') + QString::number(n);
            QVERIFY2(reader.integer(key) == n, qPrintable(key + QStringLiteral(" lost")));
        }
    // Neither writer ever saw a half-written file.
    QCOMPARE(QDir(m_dir->path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
             QStringList{QStringLiteral("settings.json")});
}

void JsonFileSettingsStoreTest::writeThatCannotReachDiskStaysInMemory()
{
    // The folder cannot be created because a plain file holds its name.
    writeBytes(m_dir->path() + QStringLiteral("/blocked"), "x");
    JsonFileSettingsStore store(m_dir->path() + QStringLiteral("/blocked/settings.json"));
    store.set(kKey, SettingsValue(qint64(3)));
    QVERIFY(!store.lastWriteError().isEmpty());
    // The value the disk refused is still served from memory.
    QCOMPARE(store.integer(kKey), qint64(3));
}

void JsonFileSettingsStoreTest::notARegularFile_data()
{
    QTest::addColumn<QString>("kind");
    // Each row names a kind of node that path() will be instead of a regular file. Links are
    // symbolic links made with QFile::link.
    QTest::newRow("FIFO") << QStringLiteral("fifo");
    QTest::newRow("link to a FIFO") << QStringLiteral("link to fifo");
    QTest::newRow("link to /dev/zero") << QStringLiteral("/dev/zero");
    QTest::newRow("link to /dev/null") << QStringLiteral("/dev/null");
    QTest::newRow("directory") << QStringLiteral("directory");
    QTest::newRow("socket") << QStringLiteral("socket");
}

// A FIFO used to block the open for ever and /dev/zero was read until memory ran out. Neither is
// ours to move or replace: it reads as no settings and every write fails, saying why.
void JsonFileSettingsStoreTest::notARegularFile()
{
    QFETCH(QString, kind);
    const QString fifo = m_dir->path() + QStringLiteral("/fifo");
    if (kind == QLatin1String("fifo")) {
        QCOMPARE(::mkfifo(QFile::encodeName(path()).constData(), 0600), 0);
    } else if (kind == QLatin1String("link to fifo")) {
        QCOMPARE(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
        QVERIFY(QFile::link(fifo, path()));
    } else if (kind.startsWith(QLatin1Char('/'))) {
        QVERIFY(QFile::link(kind, path()));
    } else if (kind == QLatin1String("directory")) {
        QVERIFY(QDir().mkdir(path()));
    } else {
        QVERIFY(makeSocket(path()));
    }
    // Recorded before the store opens, so the end of the test can check the node was left exactly
    // as it was.
    const QString before = nodeOf(path());

    JsonFileSettingsStore store(path());
    QCOMPARE(readsOf(store, kKey), Reads{});
    QVERIFY(!store.readError().isEmpty());
    store.set(kKey, SettingsValue(qint64(4)));
    QVERIFY(!store.lastWriteError().isEmpty());
    // The refused write is still kept in memory.
    QCOMPARE(store.integer(kKey), qint64(4));
    store.set(QStringLiteral("other"), SettingsValue(true));
    QVERIFY(!store.lastWriteError().isEmpty());

    QCOMPARE(nodeOf(path()), before);
    // Unlike a damaged regular file, these nodes are never moved aside.
    QCOMPARE(asideIn(m_dir->path()), QStringList());
    // The FIFO behind the link must be untouched as well.
    if (kind == QLatin1String("link to fifo"))
        QCOMPARE(nodeOf(fifo), QString::number(S_IFIFO, 8));
}

void JsonFileSettingsStoreTest::damagedWhileRunning_data()
{
    QTest::addColumn<QByteArray>("damage");
    QTest::newRow("trailing comma typed by hand")
        << QByteArray(R"({"a": 1, "monitor.intervalMinutes": 5,})");
    QTest::newRow("emptied") << QByteArray();
    // 64 * 1024 * 1024 + 1 is 67108865 bytes, all spaces.
    QTest::newRow("one byte past the size limit") << QByteArray(64 * 1024 * 1024 + 1, ' ');
}

// A hand edit breaks the file while the app runs. The first write moves it aside and must not
// leave a file with only the one key it wrote: the user's servers would be gone at next start.
void JsonFileSettingsStoreTest::damagedWhileRunning()
{
    QFETCH(QByteArray, damage);
    // store writes "a" and "profiles" first.
    JsonFileSettingsStore store(path());
    store.set(QStringLiteral("a"), SettingsValue(qint64(1)));
    store.set(QStringLiteral("profiles"), SettingsValue(QByteArray("[servers]")));
    {
        // Another process's key, seen by our next write.
        JsonFileSettingsStore other(path());
        other.set(QStringLiteral("b"), SettingsValue(true));
    }
    // store's write of "c" starts from the disk, so store now also knows "b".
    store.set(QStringLiteral("c"), SettingsValue(QStringLiteral("x")));
    QVERIFY2(store.lastWriteError().isEmpty(), qPrintable(store.lastWriteError()));

    // The damage happens behind the store's back.
    writeBytes(path(), damage);
    // This write must rebuild the file from what store last knew (a, b, c, profiles) plus the new
    // key.
    store.set(QStringLiteral("monitor.intervalMinutes"), SettingsValue(qint64(3)));
    QVERIFY2(store.lastWriteError().isEmpty(), qPrintable(store.lastWriteError()));

    const QStringList aside = asideIn(m_dir->path());
    QCOMPARE(aside.size(), 1);
    // The moved-aside file is checked by size only, since one row is 64 MiB.
    QCOMPARE(QFileInfo(m_dir->filePath(aside.first())).size(), damage.size());
    const QJsonObject expected{
        {QStringLiteral("a"), 1},
        {QStringLiteral("b"), true},
        {QStringLiteral("c"), QStringLiteral("x")},
        {QStringLiteral("monitor.intervalMinutes"), 3},
        {QStringLiteral("profiles"),
         QJsonObject{
             {QStringLiteral("base64"), QString::fromLatin1(QByteArray("[servers]").toBase64())}}}};
    QCOMPARE(diskObject(path()), expected);
}

void JsonFileSettingsStoreTest::readErrorSaysWhere_data()
{
    // An empty "error" means no read error is expected; otherwise it is the expected start of the
    // message.
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QString>("error");
    // The missing row writes no file, and a missing file is not an error.
    QTest::newRow("missing") << QByteArray() << QString();
    QTest::newRow("good") << QByteArray(R"({"k":1})") << QString();
    QTest::newRow("trailing comma")
        << QByteArray(R"({"k":1,})") << QStringLiteral("not valid JSON at byte 7");
    QTest::newRow("an array") << QByteArray("[]")
                              << QStringLiteral("the document must be a JSON object");
    // A number beyond a double's range elsewhere in the file is not a read error.
    QTest::newRow("number beyond a double") << QByteArray(R"({"other":1e400,"k":1})") << QString();
    QTest::newRow("lone low surrogate")
        << QByteArray(R"({"k":"\uDC00"})") << QStringLiteral("not valid JSON at byte 6");
    QTest::newRow("lone high surrogate")
        << QByteArray(R"({"k":"\uD800"})") << QStringLiteral("not valid JSON at byte 6");
    // Millions of keys would keep the reader busy for seconds; such a file is refused instead.
    const auto manyKeys = [](qsizetype count) {
        QByteArray bytes = "{";
        for (qsizetype i = count; i > 0; --i)
            bytes += "\"k" + QByteArray::number(i) + "\":1,";
        bytes.chop(1);
        return bytes + "}";
    };
    // These two rows sit on either side of json::kMostTreeValues.
    QTest::newRow("as many keys as may be") << manyKeys(json::kMostTreeValues - 1) << QString();
    QTest::newRow("one key too many")
        << manyKeys(json::kMostTreeValues) << QStringLiteral("more than 200000 values");
}

void JsonFileSettingsStoreTest::readErrorSaysWhere()
{
    QFETCH(QByteArray, bytes);
    QFETCH(QString, error);
    // currentDataTag skips the write for the missing row, since writing its empty bytes would
    // create an empty file, which is unreadable.
    if (QByteArray(QTest::currentDataTag()) != "missing")
        writeBytes(path(), bytes);
    const JsonFileSettingsStore store(path());
    if (error.isEmpty())
        QCOMPARE(store.readError(), QString());
    else
        QVERIFY2(store.readError().startsWith(error), qPrintable(store.readError()));
}

// A number beyond a double's range (hand-written, or from another program) is valid JSON: the
// file stays in use, and only the key that holds it reads as absent.
void JsonFileSettingsStoreTest::numberBeyondDoubleCostsOnlyItsKey()
{
    // The file mixes values beyond a double with readable keys.
    writeBytes(path(), R"({"other": 1e400, "monitor.intervalMinutes": 1e400,)"
                       R"( "monitor.notifications": false, "zero": 0e400,)"
                       R"( "server.host": "db-01"})");
    const JsonFileSettingsStore store(path());
    // The file as a whole is read without error.
    QCOMPARE(store.readError(), QString());
    QCOMPARE(readsOf(store, QStringLiteral("monitor.intervalMinutes")), Reads{});
    QCOMPARE(readsOf(store, QStringLiteral("other")), Reads{});
    QCOMPARE(store.boolean(QStringLiteral("monitor.notifications")), false);
    // 0e400 is exactly zero and still reads as the integer 0.
    QCOMPARE(store.integer(QStringLiteral("zero")), qint64(0));
    QCOMPARE(store.text(QStringLiteral("server.host")), QStringLiteral("db-01"));
}

// Every write rewrites the whole file. A number beyond a double's range in a key we do not own
// is written back as it was, not as null or as the largest double.
void JsonFileSettingsStoreTest::numbersBeyondDoubleSurviveWrites()
{
    // Values beyond a double appear at the top level and nested inside an array within an object.
    writeBytes(path(), R"({"other": 1e400, "nested": {"list": [-2E+999, 1.5, 0e400]}, "k": 1})");
    JsonFileSettingsStore store(path());
    store.set(kKey, SettingsValue(qint64(2)));
    QVERIFY2(store.lastWriteError().isEmpty(), qPrintable(store.lastWriteError()));
    store.set(QStringLiteral("t"), SettingsValue(QStringLiteral("x")));
    QVERIFY2(store.lastWriteError().isEmpty(), qPrintable(store.lastWriteError()));

    const QByteArray bytes = readBytes(path());
    // The original spellings must be kept byte for byte.
    QVERIFY2(bytes.contains("1e400") && bytes.contains("-2E+999"), bytes.constData());
    // No null may take their place.
    QVERIFY2(!bytes.contains("null"), bytes.constData());
    const JsonFileSettingsStore reopened(path());
    QCOMPARE(reopened.readError(), QString());
    QCOMPARE(reopened.integer(kKey), qint64(2));
    QCOMPARE(reopened.text(QStringLiteral("t")), QStringLiteral("x"));
    QCOMPARE(readsOf(reopened, QStringLiteral("other")), Reads{});
    // json::readObject reports problems by throwing json::Failure. The catch turns that into a
    // test failure with its message.
    try {
        const QJsonObject disk = json::readObject(bytes);
        QCOMPARE(json::numberBeyondDouble(disk.value(QStringLiteral("other"))),
                 QStringLiteral("1e400"));
        const QJsonArray list =
            disk.value(QStringLiteral("nested")).toObject().value(QStringLiteral("list")).toArray();
        QCOMPARE(list.size(), 3);
        QCOMPARE(json::numberBeyondDouble(list.at(0)), QStringLiteral("-2E+999"));
        QCOMPARE(list.at(1).toDouble(), 1.5);
        // 0e400 inside the list stays an exact integer zero.
        QCOMPARE(json::exactInteger(list.at(2)), qint64(0));
    } catch (const json::Failure& failure) {
        QFAIL(qPrintable(failure.what));
    }
}

// The reader refuses half a surrogate pair, so the writer must never write one: a text holding
// one is stored with '?', and the file (with the other keys) stays readable.
void JsonFileSettingsStoreTest::halfSurrogatePairIsStoredReadable()
{
    JsonFileSettingsStore store(path());
    store.set(QStringLiteral("keep"), SettingsValue(qint64(1)));
    // A low half followed by a high half: reversed, so not a pair, and each is a lone surrogate.
    store.set(kKey, SettingsValue(QStringLiteral("a") + QChar(0xDC00) + QChar(0xD800)));
    QVERIFY2(store.lastWriteError().isEmpty(), qPrintable(store.lastWriteError()));

    const JsonFileSettingsStore reopened(path());
    QCOMPARE(reopened.readError(), QString());
    QCOMPARE(reopened.text(kKey), QStringLiteral("a??"));
    QCOMPARE(reopened.integer(QStringLiteral("keep")), qint64(1));
}

void JsonFileSettingsStoreTest::keepsCopyOfUnreadableValue_data()
{
    QTest::addColumn<QByteArray>("stored"); // the key's value as the file writes it
    QTest::addColumn<QByteArray>("copy");

    // The same list is used in several rows below.
    const QByteArray list = R"([{"id":"c0ffee","name":"web"}])";
    // In blob form, the copy holds the decoded bytes.
    QTest::newRow("blob: its bytes") << "{\"base64\": \"" + list.toBase64() + "\"}" << list;
    // Bytes that are not valid UTF-8 are still copied raw.
    QTest::newRow("blob of bytes that are no text")
        << QByteArray(R"({"base64": "/wB7"})") << QByteArray("\xff\x00\x7b", 3);
    // For text, the copy holds the characters encoded as UTF-8.
    QTest::newRow("text: its characters") << QByteArray(R"("[{\"id\":\"c0ffee\"}] \u00e9")")
                                          << QStringLiteral(R"([{"id":"c0ffee"}] é)").toUtf8();
    // For any value that is neither a blob nor text, the copy holds the JSON value as
    // QJsonDocument writes it, indented.
    QTest::newRow("list written in place of the blob")
        << list << QJsonDocument::fromJson(list).toJson(QJsonDocument::Indented);
    QTest::newRow("blob that is not base64")
        << QByteArray(R"({"base64": "!!"})")
        << QJsonDocument(QJsonObject{{QStringLiteral("base64"), QStringLiteral("!!")}})
               .toJson(QJsonDocument::Indented);
    // Scalars are copied as their JSON text.
    QTest::newRow("integer") << QByteArray("5") << QByteArray("5");
    QTest::newRow("null") << QByteArray("null") << QByteArray("null");
    QTest::newRow("number beyond a double") << QByteArray("-1E+400") << QByteArray("-1E+400");
    // Values beyond a double keep their spelling even inside the indented copy, which uses
    // four-space indents and ends with a newline.
    QTest::newRow("list holding one")
        << QByteArray(R"([1e400, {"a": 2e999}])")
        << QByteArray("[\n    1e400,\n    {\n        \"a\": 2e999\n    }\n]\n");
}

void JsonFileSettingsStoreTest::keepsCopyOfUnreadableValue()
{
    QFETCH(QByteArray, stored);
    QFETCH(QByteArray, copy);
    // "other" must survive untouched, since keeping a copy does not change the file.
    writeBytes(path(), "{\"k\": " + stored + ", \"other\": 1}");
    const QByteArray before = readBytes(path());
    JsonFileSettingsStore store(path());

    const qint64 from = QDateTime::currentSecsSinceEpoch();
    // keepCopy returns a Result holding the copy's path or an error text.
    const Result<QString> kept = store.keepCopy(kKey, QStringLiteral("serverProfiles"));
    const qint64 to = QDateTime::currentSecsSinceEpoch();
    QVERIFY2(kept, qPrintable(kept.ok() ? QString() : kept.error()));
    const QFileInfo file(*kept);
    QCOMPARE(file.absolutePath(), QFileInfo(path()).absolutePath());
    // The name has the form base.unreadable-yyyyMMddTHHmmssZ.json. The static regular expression
    // is built only once.
    static const QRegularExpression name(
        QStringLiteral("^serverProfiles\\.unreadable-\\d{8}T\\d{6}Z\\.json$"));
    QVERIFY2(name.match(file.fileName()).hasMatch(), qPrintable(file.fileName()));
    const std::optional<qint64> stamp = utcStampIn(file.fileName());
    QVERIFY2(stamp && *stamp >= from - 1 && *stamp <= to + 1,
             qPrintable(file.fileName() + QStringLiteral(" is not a UTC time of the copy")));
    QCOMPARE(readBytes(*kept), copy);
    // The copy is owner-only, like the settings file.
    QCOMPARE(modeOf(*kept), 0600);
    // Keeping a copy changes nothing in the settings.
    QCOMPARE(readBytes(path()), before);

    // Asked again for the same value, as at every start: the one copy serves.
    const Result<QString> again =
        JsonFileSettingsStore(path()).keepCopy(kKey, QStringLiteral("serverProfiles"));
    QVERIFY(again);
    QCOMPARE(*again, *kept);
    QCOMPARE(copiesIn(m_dir->path()), QStringList{file.fileName()});
}

// Copies made at other times, or a file that already has the copy's name, are never replaced.
void JsonFileSettingsStoreTest::copyIsNeverReplaced()
{
    const QString dir = m_dir->path();
    // Every name the copy could take in the next seconds is taken.
    const QDateTime now = QDateTime::currentDateTimeUtc();
    QMap<QString, QByteArray> earlier;
    for (int s = -1; s <= 3; ++s) {
        const QString taken =
            QStringLiteral("serverProfiles.unreadable-%1.json")
                .arg(now.addSecs(s).toString(QStringLiteral("yyyyMMdd'T'HHmmss'Z'")));
        earlier.insert(taken, "earlier " + taken.toUtf8());
        writeBytes(dir + QLatin1Char('/') + taken, earlier.value(taken));
    }
    writeBytes(path(), R"({"k": "now"})");

    const Result<QString> kept =
        JsonFileSettingsStore(path()).keepCopy(kKey, QStringLiteral("serverProfiles"));
    QVERIFY2(kept, qPrintable(kept.ok() ? QString() : kept.error()));
    QVERIFY2(!earlier.contains(QFileInfo(*kept).fileName()), qPrintable(*kept));
    // With every plain name taken, the copy is expected to get a "-1" suffix before .json.
    QVERIFY2(kept->endsWith(QLatin1String("Z-1.json")), qPrintable(*kept));
    QCOMPARE(readBytes(*kept), QByteArray("now"));
    // Every earlier file keeps its contents.
    for (auto it = earlier.cbegin(); it != earlier.cend(); ++it)
        QCOMPARE(readBytes(dir + QLatin1Char('/') + it.key()), it.value());
}

// Before, a list with one bad element was dropped for the built-in profile, and the next save
// stored that profile over it: the user's servers were gone from disk.
void JsonFileSettingsStoreTest::unreadableServerListOutlivesTheNextSave()
{
    ServerProfile good;
    good.name = QStringLiteral("web");
    good.host = QStringLiteral("127.0.0.1");
    // Three valid entries are encoded, then the third gets the id "c0ffee". The monitor is
    // expected to refuse that list, naming server 3.
    QJsonArray list = QJsonDocument::fromJson(encodeServerProfiles({good, good, good})).array();
    QJsonObject third = list.at(2).toObject();
    third.insert(QStringLiteral("id"), QStringLiteral("c0ffee"));
    list.replace(2, third);
    // These are the list bytes stored in the blob, and also what the copy must hold.
    const QByteArray unreadable = QJsonDocument(list).toJson();
    // The list is stored under monitor.serverProfiles.v1 in blob form, next to an interval of 7.
    QJsonObject file{
        {QStringLiteral("monitor.serverProfiles.v1"),
         QJsonObject{{QStringLiteral("base64"), QString::fromLatin1(unreadable.toBase64())}}},
        {QStringLiteral("monitor.intervalMinutes"), 7}};
    writeBytes(path(), QJsonDocument(file).toJson());

    // Builds a fresh ServerMonitor over a new store on the same file, playing the part of one app
    // start.
    const auto start = [this] {
        MonitorSeams seams;
        seams.store = std::make_shared<JsonFileSettingsStore>(path());
        // No ssh at all: a server that is there would fail to start, none may be contacted.
        return std::make_unique<ServerMonitor>(std::move(seams));
    };
    auto monitor = start();
    // The unreadable list loads no servers, and the error names the bad entry.
    QVERIFY(monitor->servers().isEmpty());
    QVERIFY2(monitor->serverListError().contains(QLatin1String("server 3")),
             qPrintable(monitor->serverListError()));
    // The first start leaves exactly one copy, and the monitor reports its path.
    const QStringList copies = copiesIn(m_dir->path());
    QCOMPARE(copies.size(), 1);
    const QString copy = m_dir->path() + QLatin1Char('/') + copies.first();
    QCOMPARE(monitor->serverListCopyPath(), copy);
    QCOMPARE(readBytes(copy), unreadable);

    // Another start with the list still unreadable makes no second copy.
    monitor = start();
    QCOMPARE(copiesIn(m_dir->path()), copies);

    ServerProfile added;
    added.name = QStringLiteral("db");
    added.host = QStringLiteral("127.0.0.1");
    // save works asynchronously, so the test waits up to 20 seconds for the monitor to become
    // idle.
    monitor->save(added);
    QTRY_VERIFY_WITH_TIMEOUT(monitor->isIdle(), 20000);
    QCOMPARE(monitor->settingsSaveError(), QString());
    QCOMPARE(monitor->serverListError(), QString());
    // Saving neither removes nor rewrites the copy, and its mode stays owner-only.
    QCOMPARE(copiesIn(m_dir->path()), copies);
    QCOMPARE(readBytes(copy), unreadable);
    QCOMPARE(modeOf(copy), 0600);

    // After restart, the list is readable again and holds only the saved profile, while the
    // interval written by hand is kept.
    monitor = start();
    QCOMPARE(monitor->serverListError(), QString());
    QCOMPARE(monitor->servers(), QList<ServerProfile>{added});
    QCOMPARE(monitor->intervalMinutes(), 7);
    QCOMPARE(copiesIn(m_dir->path()), copies);
}

// QTEST_GUILESS_MAIN runs the tests under a QCoreApplication. The .moc include is needed because
// the Q_OBJECT class is declared in this .cpp file.
QTEST_GUILESS_MAIN(JsonFileSettingsStoreTest)
#include "JsonFileSettingsStoreTest.moc"
