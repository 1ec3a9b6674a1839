/*
 * Opens a MonitorDetailSheet over a shown parent and checks its symbol, status word, colour role,
 * details text, copy button and close keys. Each test builds its item with MonitorDetailItem::make
 * and a Tone; the look follows the tone and never the word. Shown keeps the sheet in a QPointer,
 * so a test can wait until a close key has destroyed the sheet.
 */
#include "gui/panel/MonitorDetailSheet.h"

#include <QAbstractTextDocumentLayout>
#include <QApplication>
#include <QClipboard>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QTest>

using namespace corvane;

// Needed so Tone can be a column in data-driven rows and read back with QFETCH.
Q_DECLARE_METATYPE(corvane::Tone)

namespace {

// The parent must exist and be shown before the sheet, since the sheet is opened over it.
struct Shown
{
    QWidget parent;
    // QPointer becomes null once the sheet is deleted, which closeKeys relies on.
    QPointer<MonitorDetailSheet> sheet;

    explicit Shown(const MonitorDetailItem& item)
    {
        // Narrower than the sheet's own minimum width of 540, so the sheet sets its own size
        // instead of taking the parent's.
        parent.resize(410, 600);
        parent.show();
        sheet = new MonitorDetailSheet(item, &parent);
        sheet->open();
    }
};

} // namespace

class MonitorDetailSheetTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void statusRule_data();
    void statusRule();
    void showsTextsAndLayout();
    void emptyDetails();
    void closeKeys_data();
    void closeKeys();
};

// Each row gives the shown word, the tone, and the colour role and symbol that tone must choose.
void MonitorDetailSheetTest::statusRule_data()
{
    QTest::addColumn<QString>("status");
    QTest::addColumn<Tone>("tone");
    QTest::addColumn<QString>("role");
    QTest::addColumn<QString>("symbol");
    QTest::newRow("Critical") << "Critical" << tone(HealthStatus::fail) << "red"
                              << "xmark.circle.fill";
    QTest::newRow("Warning") << "Warning" << tone(HealthStatus::warn) << "orange"
                             << "exclamationmark.triangle.fill";
    QTest::newRow("Healthy") << "Healthy" << tone(HealthStatus::ok) << "green"
                             << "checkmark.circle.fill";
    // A discovered service in the not_installed state gets a muted tone, not one of the three
    // health tones.
    QTest::newRow("Not installed")
        << "Not installed" << serviceTone(DiscoveredService{"nginx", "not_installed", ""})
        << "secondary"
        << "minus.circle";
    // The word is shown as it is; only the tone chooses the look.
    QTest::newRow("a word that says otherwise") << "critical " << tone(HealthStatus::ok) << "green"
                                                << "checkmark.circle.fill";
}

// The status word and the symbol share the colour role, so both change together.
void MonitorDetailSheetTest::statusRule()
{
    QFETCH(QString, status);
    QFETCH(Tone, tone);
    QFETCH(QString, role);
    QFETCH(QString, symbol);
    Shown shown(MonitorDetailItem::make(QStringLiteral("disk"), status, tone, QStringLiteral("x")));
    auto* icon = shown.sheet->findChild<QLabel*>(QStringLiteral("sheetSymbol"));
    QCOMPARE(icon->property("symbol").toString(), symbol);
    QCOMPARE(icon->property("colorRole").toString(), role);
    auto* word = shown.sheet->findChild<QLabel*>(QStringLiteral("sheetStatus"));
    QCOMPARE(word->text(), status);
    QCOMPARE(word->property("colorRole").toString(), role);
}

// Checks modality, minimum size, title, details and copy on one sheet.
void MonitorDetailSheetTest::showsTextsAndLayout()
{
    // A first line, a blank line and one line of 500 characters that can only fit by wrapping.
    const QString details = QStringLiteral("Section: disk\n\n") + QString(500, QLatin1Char('w'));
    Shown shown(MonitorDetailItem::make(QStringLiteral("root"), QStringLiteral("Warning"),
                                        tone(HealthStatus::warn), details));
    MonitorDetailSheet* sheet = shown.sheet;
    QVERIFY(QTest::qWaitForWindowExposed(sheet));
    QCOMPARE(sheet->windowModality(), Qt::WindowModal);
    QVERIFY(sheet->width() >= 540);
    QVERIFY(sheet->height() >= 350);
    QCOMPARE(sheet->findChild<QLabel*>(QStringLiteral("sheetTitle"))->text(),
             QStringLiteral("root"));
    QVERIFY(sheet->findChild<QLabel*>(QStringLiteral("sheetTitle"))->font().bold());

    auto* text = sheet->findChild<QPlainTextEdit*>(QStringLiteral("sheetDetails"));
    QCOMPARE(text->toPlainText(), details);
    QVERIFY(text->isReadOnly());
    QVERIFY(text->textInteractionFlags() & Qt::TextSelectableByMouse);
    QVERIFY(QFontInfo(text->font()).fixedPitch());
    // A long line wraps instead of scrolling sideways.
    QCOMPARE(text->lineWrapMode(), QPlainTextEdit::WidgetWidth);
    // Three lines are written, so a height above three lines means the long line wrapped.
    QTRY_VERIFY(text->document()->documentLayout()->documentSize().height() > 3);

    QGuiApplication::clipboard()->setText(QStringLiteral("before"));
    // Copying takes the details text as it is, with the line breaks kept.
    sheet->findChild<QPushButton*>(QStringLiteral("copyDetailsButton"))->click();
    QCOMPARE(QGuiApplication::clipboard()->text(), details);
    QVERIFY2(sheet->isVisible(), "copying leaves the sheet open");
}

// With empty details a placeholder is shown, but copy still gives the empty details, not that
// placeholder.
void MonitorDetailSheetTest::emptyDetails()
{
    Shown shown(MonitorDetailItem::make(QStringLiteral("root"), QStringLiteral("Healthy"),
                                        tone(HealthStatus::ok), {}));
    QCOMPARE(shown.sheet->findChild<QPlainTextEdit*>()->toPlainText(),
             QStringLiteral("No additional diagnostic information available."));
    QGuiApplication::clipboard()->setText(QStringLiteral("before"));
    shown.sheet->findChild<QPushButton*>(QStringLiteral("copyDetailsButton"))->click();
    QCOMPARE(QGuiApplication::clipboard()->text(), QString());
}

// Return and Enter work wherever the focus is, because the close button is the default.
void MonitorDetailSheetTest::closeKeys_data()
{
    QTest::addColumn<int>("key");
    QTest::addColumn<QString>("focus");
    QTest::newRow("Return") << int(Qt::Key_Return) << "closeButton";
    QTest::newRow("Return with the copy button focused")
        << int(Qt::Key_Return) << "copyDetailsButton";
    QTest::newRow("Return in the details") << int(Qt::Key_Return) << "sheetDetails";
    QTest::newRow("Enter") << int(Qt::Key_Enter) << "closeButton";
    QTest::newRow("Escape") << int(Qt::Key_Escape) << "closeButton";
}

// Every row must close and delete the sheet, and none may touch the clipboard.
void MonitorDetailSheetTest::closeKeys()
{
    QFETCH(int, key);
    QFETCH(QString, focus);
    Shown shown(MonitorDetailItem::make(QStringLiteral("root"), QStringLiteral("Healthy"),
                                        tone(HealthStatus::ok), QStringLiteral("line")));
    QVERIFY(QTest::qWaitForWindowExposed(shown.sheet));
    QVERIFY(shown.sheet->findChild<QPushButton*>(QStringLiteral("closeButton"))->isDefault());
    QWidget* target = shown.sheet->findChild<QWidget*>(focus);
    target->setFocus();
    QGuiApplication::clipboard()->setText(QStringLiteral("untouched"));
    // Return with the copy button focused still closes instead of copying; the unchanged clipboard
    // proves it.
    QTest::keyClick(target, Qt::Key(key));
    // QTRY because deletion happens later through the event loop.
    QTRY_VERIFY(!shown.sheet);
    QCOMPARE(QGuiApplication::clipboard()->text(), QStringLiteral("untouched"));
}

QTEST_MAIN(MonitorDetailSheetTest)
#include "MonitorDetailSheetTest.moc"
