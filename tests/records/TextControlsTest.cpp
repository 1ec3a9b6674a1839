/*
 * Checks how each ControlRule writes text holding control, separator and bidirectional characters.
 * Each row gives a rule, an input and the exact output. writesEachRule expects that output from
 * escapedControls on the whole string, and from escapedControl applied to each UTF-16 unit in
 * turn.
 */
#include "records/TextControls.h"

#include <QTest>

using namespace corvane;

// Registers ControlRule as a meta-type so it can serve as a column type for addColumn and QFETCH.
Q_DECLARE_METATYPE(corvane::ControlRule)

class TextControlsTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void writesEachRule_data();
    void writesEachRule();
};

void TextControlsTest::writesEachRule_data()
{
    QTest::addColumn<ControlRule>("rule");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("written");

    // Holds non-ASCII letters, an emoji stored as a surrogate pair, quotes and parentheses, and
    // every rule leaves it unchanged, so the per-character path must pass each surrogate half
    // through alone.
    const QString ordinary = QStringLiteral("web-1 (10.0.0.5): déjà 🙂 \"x\"");
    // The literal is split after \x1b and \x7f because a C++ hex escape takes every hex digit that
    // follows it, which would swallow the e and f.
    const QString mixed = QStringLiteral("a\tb\nc\rd\x1b"
                                         "e\x7f"
                                         "f\u0085g\u202Eh|i\\j");

    QTest::newRow("escape: ordinary text") << ControlRule::escape << ordinary << ordinary;
    QTest::newRow("escape: every kind")
        << ControlRule::escape << mixed
        << QStringLiteral("a\\x09b\\x0Ac\\x0Dd\\x1Be\\x7Ff\\u0085g\\u202Eh|i\\j");
    QTest::newRow("escape: separators and isolates")
        << ControlRule::escape << QStringLiteral("\u2028\u2029\u2066\u2069")
        << QStringLiteral("\\u2028\\u2029\\u2066\\u2069");

    QTest::newRow("drop: ordinary text") << ControlRule::drop << ordinary << ordinary;
    // Under drop, tab, line feed and carriage return survive, while escape, DEL and U+0085 vanish,
    // yet U+202E is still written as an escape.
    QTest::newRow("drop: every kind")
        << ControlRule::drop << mixed << QStringLiteral("a\tb\nc\rdefg\\u202Eh|i\\j");
    QTest::newRow("drop: nothing but controls")
        << ControlRule::drop << QStringLiteral("\x01\x02\x7f\u009f") << QString();

    QTest::newRow("escapePipe: ordinary text") << ControlRule::escapePipe << ordinary << ordinary;
    // Here hex digits are lowercase, U+0085 becomes a two-digit \x escape, the pipe is escaped and
    // a backslash is doubled.
    QTest::newRow("escapePipe: every kind")
        << ControlRule::escapePipe << mixed
        << QStringLiteral("a\\x09b\\x0ac\\x0dd\\x1be\\x7ff\\x85g\\u202eh\\x7ci\\\\j");
    // A backslash already in the text must not read as one of the escapes.
    QTest::newRow("escapePipe: literal escape")
        << ControlRule::escapePipe << QStringLiteral("\\x7c|") << QStringLiteral("\\\\x7c\\x7c");

    QTest::newRow("reordering: ordinary text") << ControlRule::reordering << ordinary << ordinary;
    QTest::newRow("reordering: every kind") << ControlRule::reordering << mixed
                                            << QStringLiteral("a\tb\nc\rd\x1b"
                                                              "e\x7f"
                                                              "f\u0085g\\u202Eh|i\\j");

    for (const ControlRule rule :
         {ControlRule::escape, ControlRule::drop, ControlRule::escapePipe, ControlRule::reordering})
        QTest::addRow("empty, rule %d", int(rule)) << rule << QString() << QString();
}

void TextControlsTest::writesEachRule()
{
    QFETCH(ControlRule, rule);
    QFETCH(QString, text);
    QFETCH(QString, written);

    QCOMPARE(escapedControls(text, rule), written);
    // Outputs that cut a line character by character write the same text.
    QString pieces;
    for (const QChar c : text)
        pieces += escapedControl(c, rule);
    QCOMPARE(pieces, written);
}

QTEST_GUILESS_MAIN(TextControlsTest)
#include "TextControlsTest.moc"
