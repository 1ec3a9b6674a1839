/*
 * Table-driven checks of how the app presents health: each status and each service state maps to a
 * title, a symbol name and a colour role, compared by the role's name through colorRoleName. The
 * looks for things without a status are checked never to share a symbol or colour with a real
 * status. clipboardText is checked to drop control characters while keeping tabs, line breaks and
 * the printable text around them. Each _data slot fills the rows that the slot of the same name
 * fetches and compares.
 */
#include "Printers.h"

#include "gui/kit/Presentation.h"

#include <QTest>

using namespace corvane;

// Lets a Tone travel in a QTest data column.
Q_DECLARE_METATYPE(corvane::Tone)

// How statuses and services look in every window, and what reaches the clipboard.
class PresentationTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void statusLook_data();
    void statusLook();
    void serviceLook_data();
    void serviceLook();
    void lookWithoutAStatus_data();
    void lookWithoutAStatus();
    void clipboardTextDropsControls_data();
    void clipboardTextDropsControls();
};

void PresentationTest::statusLook_data()
{
    QTest::addColumn<HealthStatus>("status");
    QTest::addColumn<QString>("title");
    QTest::addColumn<QString>("symbol");
    QTest::addColumn<QString>("color");

    QTest::newRow("ok") << HealthStatus::ok << "Healthy"
                        << "checkmark.circle.fill"
                        << "green";
    QTest::newRow("warn") << HealthStatus::warn << "Warning"
                          << "exclamationmark.triangle.fill"
                          << "orange";
    QTest::newRow("fail") << HealthStatus::fail << "Critical"
                          << "xmark.circle.fill"
                          << "red";
}

void PresentationTest::statusLook()
{
    QFETCH(HealthStatus, status);
    QFETCH(QString, title);
    QFETCH(QString, symbol);
    QFETCH(QString, color);

    // The separate lookups and tone() must agree, so a Tone carries the same symbol and colour as
    // symbol() and color() for that status.
    QCOMPARE(corvane::title(status), title);
    QCOMPARE(corvane::symbol(status), symbol);
    QCOMPARE(colorRoleName(corvane::color(status)), color);
    const Tone look = tone(status);
    QCOMPARE(look.symbol, symbol);
    QCOMPARE(colorRoleName(look.color), color);
}

void PresentationTest::serviceLook_data()
{
    QTest::addColumn<QString>("state");
    QTest::addColumn<QString>("symbol");
    QTest::addColumn<QString>("color");

    QTest::newRow("running") << "running"
                             << "checkmark.circle.fill"
                             << "green";
    QTest::newRow("failed") << "failed"
                            << "xmark.circle.fill"
                            << "red";
    QTest::newRow("required_missing") << "required_missing"
                                      << "xmark.circle.fill"
                                      << "red";
    QTest::newRow("stopped") << "stopped"
                             << "exclamationmark.triangle.fill"
                             << "orange";
    QTest::newRow("disabled") << "disabled"
                              << "pause.circle"
                              << "secondary";
    QTest::newRow("not_installed") << "not_installed"
                                   << "minus.circle"
                                   << "secondary";
    // Matching is exact: anything else is unknown.
    for (const char* state : {"Running", " running", "running ", "NOT_INSTALLED", "not installed",
                              "", "unknown", "active"})
        QTest::addRow("unknown '%s'", state) << state << "questionmark.circle"
                                             << "secondary";
}

void PresentationTest::serviceLook()
{
    QFETCH(QString, state);
    QFETCH(QString, symbol);
    QFETCH(QString, color);

    // Only the state, the second value, differs between rows; the name and detail stay fixed.
    const DiscoveredService service{"nginx", state, "detail"};
    QCOMPARE(serviceSymbol(service), symbol);
    QCOMPARE(colorRoleName(serviceColor(service)), color);
}

// The looks for what has no status: none may pass for one (a green check on a server nobody has
// heard from yet).
void PresentationTest::lookWithoutAStatus_data()
{
    QTest::addColumn<Tone>("look");
    QTest::addColumn<QString>("symbol");
    QTest::addColumn<QString>("color");

    // The unknown and awaiting looks have symbols of their own, while paused and no-data have an
    // empty symbol and only the gray colour.
    QTest::newRow("unknown") << unknownTone() << "questionmark.circle"
                             << "secondary";
    QTest::newRow("awaiting a first result") << awaitingTone() << "circle.dotted"
                                             << "secondary";
    QTest::newRow("paused") << Tone{QString(), pausedColor()} << ""
                            << "gray";
    QTest::newRow("no history recorded") << Tone{QString(), noDataColor()} << ""
                                         << "gray";
}

void PresentationTest::lookWithoutAStatus()
{
    QFETCH(Tone, look);
    QFETCH(QString, symbol);
    QFETCH(QString, color);

    QCOMPARE(look.symbol, symbol);
    QCOMPARE(colorRoleName(look.color), color);
    // Each look must differ from every real status in both symbol and colour, so neither one alone
    // could be mistaken for a status.
    for (const HealthStatus status : {HealthStatus::ok, HealthStatus::warn, HealthStatus::fail}) {
        QVERIFY(look.symbol != corvane::symbol(status));
        QVERIFY(look.color != corvane::color(status));
    }
}

void PresentationTest::clipboardTextDropsControls_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("copied");
    // Tab, CR and LF are the only controls in these rows that survive.
    QTest::newRow("tab and line breaks kept")
        << QStringLiteral("disk /\t91%\r\nload: 4") << QStringLiteral("disk /\t91%\r\nload: 4");
    // ESC and BEL are removed but the printable characters between them stay, so the escape
    // sequence reaches the clipboard as plain, inert text.
    QTest::newRow("clipboard write (OSC 52)")
        << QStringLiteral("\x1b]52;c;cm0gLXJm\x07ok") << QStringLiteral("]52;c;cm0gLXJmok");
    QTest::newRow("window title, string terminator")
        << QStringLiteral("a\x1b]0;t\x1b\\b") << QStringLiteral("a]0;t\\b");
    // Characters in the C1 range U+0080 to U+009F are removed.
    QTest::newRow("C1 controls") << QStringLiteral("x\u009b2K\u0080\u009fy")
                                 << QStringLiteral("x2Ky");
    // fromUtf16 with an explicit length of 8 keeps the embedded NUL and the characters after it in
    // the input.
    QTest::newRow("NUL, backspace, vertical tab, DEL")
        << QString::fromUtf16(u"a\0b\bc\vd\x7f", 8) << QStringLiteral("abcd");
    // Characters just outside the removed ranges are kept: '~' just below DEL, and U+00A0 and
    // U+00E9 just above C1.
    QTest::newRow("neighbours of the controls kept")
        << QStringLiteral("~\u00a0\u00e9 ") << QStringLiteral("~\u00a0\u00e9 ");
}

void PresentationTest::clipboardTextDropsControls()
{
    QFETCH(QString, text);
    QFETCH(QString, copied);
    QCOMPARE(clipboardText(text), copied);
}

// No widgets are used, so a QCoreApplication is enough.
QTEST_GUILESS_MAIN(PresentationTest)
#include "PresentationTest.moc"
