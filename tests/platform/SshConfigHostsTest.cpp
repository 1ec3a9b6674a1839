// Host aliases from a user's ssh configuration, in a home of our own: Includes, patterns,
// cycles, fan-out, files that are not files, and nothing written.

#include "platform/SshConfigHosts.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <sys/stat.h>
#include <unistd.h>

using corvane::SshConfigHosts;

namespace {

using Files = QMap<QString, QString>;

// Every entry under dir with its kind, contents and mode, to see that reading changed nothing.
QStringList snapshot(const QString& dir)
{
    // Each entry is the path, the last-modified time in milliseconds and the permission bits, so a
    // rewrite with the same bytes or a chmod still changes the entry. Sorting at the end makes the
    // comparison independent of the iterator's order.
    QStringList out;
    // Hidden lets the walk see ".ssh", and System lets it see the FIFO. Without
    // QDirIterator::FollowSymlinks, a linked folder such as "two" is listed but not walked into.
    QDirIterator it(dir, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        const QFileInfo info = it.fileInfo();
        QString entry = path + QLatin1Char(' ') +
                        QString::number(info.lastModified().toMSecsSinceEpoch()) +
                        QLatin1Char(' ') + QString::number(uint(info.permissions()));
        // Value-initialised, so the fields are zero if lstat fails.
        struct stat status
        {
        };
        // Contents of regular files only: opening the FIFO would block.
        if (::lstat(QFile::encodeName(path).constData(), &status) == 0 && S_ISREG(status.st_mode)) {
            QFile file(path);
            // Files of 64 KiB or more are recorded by time and mode only, which keeps each entry
            // bounded.
            if (file.open(QIODevice::ReadOnly | QIODevice::Unbuffered) && info.size() < 65536)
                entry += QLatin1Char(' ') + QString::fromUtf8(file.readAll().toHex());
        }
        out << entry;
    }
    out.sort();
    return out;
}

} // namespace

// One data-driven test: each row builds a home tree and names the aliases that reading its
// ".ssh/config" must give, in order.
class SshConfigHostsTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void readsAliases_data();
    void readsAliases();
};

void SshConfigHostsTest::readsAliases_data()
{
    // Maps a path relative to the temporary home to its contents, or to one of the markers
    // described below.
    QTest::addColumn<Files>("files");
    QTest::addColumn<QStringList>("hosts");

    // "<fifo>" and "<dir>" make a FIFO and a directory at that path, "<link:target>" a symbolic
    // link with that text.
    QTest::newRow("plain aliases, several per line")
        << Files{{".ssh/config", "Host web1 web2\n  HostName 10.0.0.1\nHost db\n"}}
        << QStringList{"web1", "web2", "db"};
    QTest::newRow("keyword in any case, with = and tabs")
        << Files{{".ssh/config", "HOST=alpha\n\thost\tbeta  gamma\n  hOsT = delta\n"}}
        << QStringList{"alpha", "beta", "gamma", "delta"};
    // Tokens with "*", "?" or a leading "!" are patterns, not names. Only "db" is literal, and
    // "Host !x" adds nothing.
    QTest::newRow("wildcards and negations name no host")
        << Files{{".ssh/config", "Host * !bastion web-?? *.corp db\nHost !x\n"}}
        << QStringList{"db"};
    QTest::newRow("comments, Match, HostName and blank lines are not aliases")
        << Files{{".ssh/config", "# Host commented\n\n   # Host indented-comment\nMatch host foo\n"
                                 "  HostName realname\nHost ok\n"}}
        << QStringList{"ok"};
    QTest::newRow("quoted alias") << Files{{".ssh/config", "Host \"quoted\" plain\n"}}
                                  << QStringList{"quoted", "plain"};
    // A repeated alias keeps the place of its first sighting: "b a" from line one, then only "c"
    // is new.
    QTest::newRow("each alias once, in first order")
        << Files{{".ssh/config", "Host b a\nHost a c b\n"}} << QStringList{"b", "a", "c"};
    // Only names matching "*.conf" are read, in sorted order (10-a before 20-b). Their aliases
    // land between "first" and "last", where the Include line stands.
    QTest::newRow("relative Include with a glob, in sorted order, where it stands")
        << Files{{".ssh/config", "Host first\nInclude config.d/*.conf\nHost last\n"},
                 {".ssh/config.d/20-b.conf", "Host b\n"},
                 {".ssh/config.d/10-a.conf", "Host a\n"},
                 {".ssh/config.d/ignored.txt", "Host not-matched\n"}}
        << QStringList{"first", "a", "b", "last"};
    // readsAliases replaces @HOME@ with the temporary home, so the second path is absolute while
    // the first starts with "~".
    QTest::newRow("Include with ~ and an absolute path, several per line")
        << Files{{".ssh/config", "Include ~/extra/one @HOME@/extra/two\n"},
                 {"extra/one", "Host one\n"},
                 {"extra/two", "Host two\n"}}
        << QStringList{"one", "two"};
    QTest::newRow("Include inside a Host block still counts")
        << Files{{".ssh/config", "Host outer\n  Include inner\n"}, {".ssh/inner", "Host in\n"}}
        << QStringList{"outer", "in"};
    QTest::newRow("missing include and missing glob are skipped")
        << Files{{".ssh/config", "Include nothing-here\nInclude none.d/*\nHost still\n"}}
        << QStringList{"still"};
    // "config" is relative to ".ssh", so it names the file itself; the read stops there instead of
    // looping, and "loop" appears once.
    QTest::newRow("a file including itself ends")
        << Files{{".ssh/config", "Host loop\nInclude config\n"}} << QStringList{"loop"};
    QTest::newRow("a FIFO is skipped without blocking")
        << Files{{".ssh/config", "Include pipe\nHost after\n"}, {".ssh/pipe", "<fifo>"}}
        << QStringList{"after"};
    QTest::newRow("a directory is skipped")
        << Files{{".ssh/config", "Include conf.d\nHost after\n"}, {".ssh/conf.d", "<dir>"}}
        << QStringList{"after"};
    // A config that is itself a FIFO must give an empty list and return, not wait for a writer.
    QTest::newRow("a config that is a FIFO gives nothing")
        << Files{{".ssh/config", "<fifo>"}} << QStringList{};
    QTest::newRow("no config at all") << Files{} << QStringList{};
    // The "\r" must be trimmed, or the alias would be "crlf\r".
    QTest::newRow("CR LF line ends")
        << Files{{".ssh/config", "Host crlf\r\nHost two\r\n"}} << QStringList{"crlf", "two"};

    // A chain deeper than ssh follows: the files past the bound are not read.
    Files chain{{".ssh/config", "Host h0\nInclude c1\n"}};
    QStringList reached{"h0"};
    // Builds c1 through c(maxIncludeDepth+3), each including the next. With the config at depth 0
    // and ci at depth i, h_i is expected only while i stays within maxIncludeDepth.
    for (int i = 1; i <= SshConfigHosts::maxIncludeDepth + 3; ++i) {
        chain.insert(QStringLiteral(".ssh/c%1").arg(i),
                     QStringLiteral("Host h%1\nInclude c%2\n").arg(i).arg(i + 1));
        if (i <= SshConfigHosts::maxIncludeDepth)
            reached << QStringLiteral("h%1").arg(i);
    }
    QTest::newRow("include depth is bounded") << chain << reached;

    // Include shapes that once made the read exponential or unbounded. Each file is read once
    // however it is reached, and at most maxFiles files are read: the config is file 1.
    QTest::newRow("three files including each other and themselves")
        << Files{{".ssh/config", "Host top\nInclude conf.d/*\nHost end\n"},
                 {".ssh/conf.d/a", "Host a\nInclude conf.d/*\n"},
                 {".ssh/conf.d/b", "Host b\nInclude conf.d/*\n"},
                 {".ssh/conf.d/c", "Host c\nInclude conf.d/*\nInclude ~/.ssh/config\n"}}
        << QStringList{"top", "a", "b", "c", "end"};
    // "link" points at one/x, and "two" is a link to folder "one", so two/x is one/x as well. x is
    // read once, through "link", and the later "Include two/x one/x" adds nothing.
    QTest::newRow("a link to a file, a linked folder and the file itself are one file")
        << Files{{".ssh/config", "Include link\nHost mid\nInclude two/x one/x\nHost end\n"},
                 {".ssh/one/x", "Host x\nInclude two/x\n"},
                 {".ssh/link", "<link:one/x>"},
                 {".ssh/two", "<link:one>"}}
        << QStringList{"x", "mid", "end"};

    Files many{{".ssh/config", "Host first\nInclude conf.d/*\nHost last\n"}};
    QStringList capped{"first"};
    // Four-digit zero padding makes sorted order match numeric order (h0009 before h0010). Each
    // file's own Include re-reaches the whole folder, so only per-file read-once tracking keeps
    // the count bounded.
    for (int i = 0; i < 2000; ++i) {
        const QString name = QStringLiteral("h%1").arg(i, 4, 10, QLatin1Char('0'));
        many.insert(QStringLiteral(".ssh/conf.d/") + name,
                    QStringLiteral("Host %1\nInclude conf.d/*\n").arg(name));
        // The config is file 1, so h_i is file i+2. For example h0000 is file 2, and names are
        // kept while that number is within maxFiles.
        if (i + 2 <= SshConfigHosts::maxFiles)
            capped << name;
    }
    // Lines of files already read still count once the cap is reached.
    capped << "last";
    QTest::newRow("a glob over 2000 files that each include it again") << many << capped;

    // 300 links to one file sort before 300 files of their own: counted per read, the links
    // would use up the cap and no other file would be read.
    Files links{{".ssh/config", "Include conf.d/*\n"}, {".ssh/shared", "Host shared\n"}};
    QStringList once{"shared"};
    // The links a000..a299 sort before f000..f299 and all resolve to "shared", which is file 2. So
    // f_i is file i+3, kept while that is within maxFiles.
    for (int i = 0; i < 300; ++i) {
        links.insert(QStringLiteral(".ssh/conf.d/a%1").arg(i, 3, 10, QLatin1Char('0')),
                     QStringLiteral("<link:../shared>"));
        const QString name = QStringLiteral("f%1").arg(i, 3, 10, QLatin1Char('0'));
        links.insert(QStringLiteral(".ssh/conf.d/") + name, QStringLiteral("Host %1\n").arg(name));
        if (i + 3 <= SshConfigHosts::maxFiles)
            once << name;
    }
    QTest::newRow("300 links to one file count as one read") << links << once;
}

// Builds the row's tree in a fresh temporary home, reads it, compares the aliases, then checks
// that the tree is exactly as it was before the read.
void SshConfigHostsTest::readsAliases()
{
    QFETCH(Files, files);
    QFETCH(QStringList, hosts);

    QTemporaryDir home;
    QVERIFY(home.isValid());
    QVERIFY(QDir(home.path()).mkpath(QStringLiteral(".ssh")));
    for (auto it = files.constBegin(); it != files.constEnd(); ++it) {
        const QString path = home.filePath(it.key());
        // Creates the parent folder first, so entries such as "conf.d/20-b.conf" or a FIFO deep in
        // the tree have somewhere to go.
        QVERIFY(QDir().mkpath(QFileInfo(path).path()));
        if (it.value().startsWith(QLatin1String("<link:"))) {
            // mid(6) drops "<link:" and chopped(1) drops ">", so "<link:one/x>" gives "one/x". The
            // target is stored as written, relative to the link's own folder.
            const QString target = it.value().mid(6).chopped(1);
            QCOMPARE(::symlink(QFile::encodeName(target).constData(),
                               QFile::encodeName(path).constData()),
                     0);
        } else if (it.value() == QLatin1String("<fifo>")) {
            QCOMPARE(::mkfifo(QFile::encodeName(path).constData(), 0600), 0);
        } else if (it.value() == QLatin1String("<dir>")) {
            QVERIFY(QDir().mkpath(path));
        } else {
            QFile file(path);
            QVERIFY(file.open(QIODevice::WriteOnly));
            // @HOME@ only ever appears in contents, so substitution happens here and not in paths.
            file.write(QString(it.value()).replace(QLatin1String("@HOME@"), home.path()).toUtf8());
        }
    }
    // Taken after the tree is complete, so any change it records comes from the read alone.
    const QStringList before = snapshot(home.path());

    // The temporary home is passed as the home, so "~" in an Include resolves inside the tree, as
    // the "~/extra/one" row expects.
    const QStringList read =
        SshConfigHosts::read(home.filePath(QStringLiteral(".ssh/config")), home.path());
    QCOMPARE(read, hosts);
    // Equal snapshots mean no entry was added, removed, rewritten, retouched or given a new mode.
    QCOMPARE(snapshot(home.path()), before);
}

QTEST_GUILESS_MAIN(SshConfigHostsTest)
#include "SshConfigHostsTest.moc"
