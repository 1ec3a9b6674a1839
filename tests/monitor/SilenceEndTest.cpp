// When a silence made from the desktop ends, in local time across midnight and daylight saving
// changes, and how its end is worded.

#include "monitor/AlertSilencer.h"

#include <QTest>

#include <time.h>

using namespace corvane;

// Registers SilenceLength as a meta-type, so that QTest::addColumn and QFETCH can carry it in data
// rows.
Q_DECLARE_METATYPE(SilenceLength)

namespace {

QDateTime local(int month, int day, int hour, int minute)
{
    // This is wall-clock time in whatever zone initTestCase set. The year stays 2026 so that the
    // March and October rows fall on that year's clock changes.
    return QDateTime(QDate(2026, month, day), QTime(hour, minute), Qt::LocalTime);
}

} // namespace

class SilenceEndTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void endsWhereTheMenuSays_data();
    void endsWhereTheMenuSays();
    void newsNamesTheEndAndTheId();
};

void SilenceEndTest::initTestCase()
{
    // Central European time: a night of 23 hours in March, 25 in October.
    qputenv("TZ", "Europe/Berlin");
    ::tzset();
    // This proves TZ took effect before any row runs: 12:00 UTC on 1 July is 14:00 in Berlin
    // summer time (UTC+2). Without tzset the C library could still be using the old zone.
    QCOMPARE(QDateTime(QDate(2026, 7, 1), QTime(12, 0), Qt::UTC).toLocalTime().time(),
             QTime(14, 0));
}

void SilenceEndTest::endsWhereTheMenuSays_data()
{
    QTest::addColumn<QDateTime>("now");
    QTest::addColumn<SilenceLength>("length");
    QTest::addColumn<QDateTime>("end");

    QTest::newRow("1 h") << local(12, 14, 14, 20) << SilenceLength::oneHour
                         << local(12, 14, 15, 20);
    QTest::newRow("4 h past midnight")
        << local(12, 14, 22, 30) << SilenceLength::fourHours << local(12, 15, 2, 30);
    QTest::newRow("tomorrow in the afternoon")
        << local(12, 14, 14, 20) << SilenceLength::tomorrowMorning << local(12, 15, 9, 0);
    // Just after midnight "tomorrow" is still the next date: 32 hours, as the menu reads.
    QTest::newRow("tomorrow at 01:00 is the next date")
        << local(12, 14, 1, 0) << SilenceLength::tomorrowMorning << local(12, 15, 9, 0);
    // At 09:30 this morning's 09:00 has already passed, so the end is 09:00 on the next date, 23 h
    // 30 min later.
    QTest::newRow("tomorrow at 09:30")
        << local(12, 14, 9, 30) << SilenceLength::tomorrowMorning << local(12, 15, 9, 0);
    // 23:30 UTC on 14 December is 00:30 on the 15th in Berlin (UTC+1), so the next date is the
    // 16th. A date taken from the UTC value would give the 15th.
    QTest::newRow("tomorrow from a UTC clock reads the local date")
        << QDateTime(QDate(2026, 12, 14), QTime(23, 30), Qt::UTC) << SilenceLength::tomorrowMorning
        << local(12, 16, 9, 0);
    // At 02:00 on 29 March the clock jumps to 03:00, so one elapsed hour from 01:30 reads 03:30.
    QTest::newRow("1 h across the spring change is one real hour")
        << local(3, 29, 1, 30) << SilenceLength::oneHour << local(3, 29, 3, 30);
    QTest::newRow("tomorrow over the spring change")
        << local(3, 28, 12, 0) << SilenceLength::tomorrowMorning << local(3, 29, 9, 0);
    QTest::newRow("tomorrow over the autumn change")
        << local(10, 24, 23, 0) << SilenceLength::tomorrowMorning << local(10, 25, 9, 0);
}

void SilenceEndTest::endsWhereTheMenuSays()
{
    QFETCH(QDateTime, now);
    QFETCH(SilenceLength, length);
    QFETCH(QDateTime, end);
    const QDateTime got = silenceEnd(length, now);
    QVERIFY2(got == end, qPrintable(got.toString(Qt::ISODate) + QStringLiteral(" instead of ") +
                                    end.toString(Qt::ISODate)));
    // Every row must end strictly after now, so no length may yield a past or equal end, even
    // across a clock change.
    QVERIFY(got > now);
}

void SilenceEndTest::newsNamesTheEndAndTheId()
{
    const QDateTime now = local(12, 14, 14, 20);
    // In these three calls the end is worded by its date relative to now. The same date gives the
    // time alone; the next date gives "tomorrow" and the time; 20 December, six days on, gives the
    // day and short month.
    QCOMPARE(silencedText("DiskFull", silenceEnd(SilenceLength::oneHour, now), "6c1f", now),
             QStringLiteral("Silenced DiskFull until 15:20 (silence 6c1f)"));
    QCOMPARE(silencedText("DiskFull", silenceEnd(SilenceLength::tomorrowMorning, now), "6c1f", now),
             QStringLiteral("Silenced DiskFull until tomorrow 09:00 (silence 6c1f)"));
    QCOMPARE(silencedText("DiskFull", local(12, 20, 9, 0), "6c1f", now),
             QStringLiteral("Silenced DiskFull until 20 Dec 09:00 (silence 6c1f)"));
}

QTEST_GUILESS_MAIN(SilenceEndTest)
#include "SilenceEndTest.moc"
