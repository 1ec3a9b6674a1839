/*
 * Qt Test checks of the kit's symbol set, palette colours and text styles. Each symbol is rendered
 * to an ARGB32 image through symbols::pixmap and judged by alpha coverage, tint and pixel
 * differences. Palette colours are checked against two hand-built palettes with the WCAG
 * relative-luminance contrast ratio. Font sizes from textstyles are compared against a chosen base
 * font. Each data-driven slot has a matching _data method that fills columns, and the slot reads
 * them with QFETCH.
 */
#include "gui/kit/Symbols.h"
#include "gui/kit/Palette.h"
#include "gui/kit/TextStyles.h"

#include <QApplication>
#include <QIcon>
#include <QImage>
#include <QPainter>
#include <QTest>

#include <cmath>

using namespace corvane;

// Lets QTest::addColumn<ColorRole> and QFETCH store the enum in test data.
Q_DECLARE_METATYPE(ColorRole)

namespace {

// Every name here must be known to symbols::has. symbolsLookDifferent compares each pair, so 14
// names give 91 comparisons.
const QStringList kNames = {
    QStringLiteral("checkmark.circle.fill"),
    QStringLiteral("exclamationmark.triangle.fill"),
    QStringLiteral("xmark.circle.fill"),
    QStringLiteral("pause.circle"),
    QStringLiteral("minus.circle"),
    QStringLiteral("questionmark.circle"),
    QStringLiteral("circle.dotted"),
    QStringLiteral("server.rack"),
    QStringLiteral("chevron.down.circle"),
    QStringLiteral("checkmark"),
    QStringLiteral("arrow.clockwise"),
    QStringLiteral("clock.arrow.circlepath"),
    QStringLiteral("plus"),
    QStringLiteral("minus"),
};

QImage render(const QString& name, int side, const QColor& color = Qt::black)
{
    // Converting to ARGB32 makes qAlpha and qRed read unpremultiplied values, whatever the
    // pixmap's own format is. The side is the square size in pixels.
    return symbols::pixmap(name, color, side).toImage().convertToFormat(QImage::Format_ARGB32);
}

// Share of the box that is covered, 0 to 1.
double coverage(const QImage& image)
{
    // Partly covered pixels count by their alpha. For example, a 64x64 image with half its pixels
    // fully opaque and the rest clear gives 0.5.
    double sum = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            sum += qAlpha(image.pixel(x, y)) / 255.0;
    return sum / (image.width() * image.height());
}

double luminance(const QColor& c)
{
    auto channel = [](double v) {
        // Linearises one sRGB component. For example, v = 0.5 gives (0.555 / 1.055)^2.4 ≈ 0.214.
        return v <= 0.03928 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4);
    };
    // The weights sum to 1, so white gives 1 and black gives 0.
    return 0.2126 * channel(c.redF()) + 0.7152 * channel(c.greenF()) + 0.0722 * channel(c.blueF());
}

double contrast(const QColor& a, const QColor& b)
{
    const double la = luminance(a);
    const double lb = luminance(b);
    // The ratio runs from 1 for equal colours to 21 for black on white ((1 + 0.05) / (0 + 0.05)),
    // and the order of the arguments does not matter.
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

QPalette lightPalette()
{
    // Only Window, Base, WindowText and Highlight are set; every other role keeps QPalette's
    // default.
    QPalette p;
    p.setColor(QPalette::Window, QColor(0xf6, 0xf5, 0xf4));
    p.setColor(QPalette::Base, QColor(0xff, 0xff, 0xff));
    p.setColor(QPalette::WindowText, QColor(0x1e, 0x1e, 0x1e));
    p.setColor(QPalette::Highlight, QColor(0x35, 0x84, 0xe4));
    return p;
}

QPalette darkPalette()
{
    QPalette p;
    p.setColor(QPalette::Window, QColor(0x24, 0x24, 0x24));
    p.setColor(QPalette::Base, QColor(0x1e, 0x1e, 0x1e));
    p.setColor(QPalette::WindowText, QColor(0xee, 0xee, 0xee));
    p.setColor(QPalette::Highlight, QColor(0x35, 0x84, 0xe4));
    return p;
}

} // namespace

class SymbolsTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void everyNameIsDrawn_data();
    void everyNameIsDrawn();
    void symbolsLookDifferent();
    void filledSymbolsAreFilled();
    void unknownNameShowsQuestionMark();
    void iconFollowsDeviceScale();
    void colorsReadOnBothPalettes_data();
    void colorsReadOnBothPalettes();
    void statusColorsAreDistinct();
    void textStylesKeepTheirOrder();
    void smallDesktopFontKeepsCaptionsReadable_data();
    void smallDesktopFontKeepsCaptionsReadable();
};

void SymbolsTest::everyNameIsDrawn_data()
{
    QTest::addColumn<QString>("name");
    // Each row is named after its symbol, so a failure names it.
    for (const QString& name : kNames)
        QTest::newRow(qPrintable(name)) << name;
}

void SymbolsTest::everyNameIsDrawn()
{
    QFETCH(QString, name);
    QVERIFY(symbols::has(name));
    QVERIFY(symbols::names().contains(name));
    // Path coordinates live in a 24-unit box.
    const QRectF bounds = symbols::path(name).boundingRect();
    // Allows half a unit beyond each edge, so bounds from -0.4 to 24.4 still pass.
    QVERIFY2(QRectF(0, 0, 24, 24).adjusted(-0.5, -0.5, 0.5, 0.5).contains(bounds),
             qPrintable(QStringLiteral("%1 leaves its box").arg(name)));
    // At least one side must span more than 10 of the 24 units.
    QVERIFY2(bounds.width() > 10 || bounds.height() > 10, "too small to recognise");

    // Tinting: every painted pixel has the tint's colour, at small and large sizes alike.
    const QColor tint(0x20, 0xa0, 0x40);
    // Covers sizes from 16 to 256 pixels. At 16, the 0.02 floor needs about 5 of 256 pixels' worth
    // of alpha (16 × 16 × 0.02 = 5.12).
    for (int side : {16, 22, 64, 256}) {
        const QImage image = render(name, side, tint);
        QVERIFY2(coverage(image) > 0.02,
                 qPrintable(QStringLiteral("%1 at %2").arg(name).arg(side)));
        // Samples every third pixel to keep the loop short. Pixels with alpha below 250 are
        // anti-aliased edges and are skipped.
        for (int y = 0; y < image.height(); y += 3)
            for (int x = 0; x < image.width(); x += 3) {
                const QRgb px = image.pixel(x, y);
                if (qAlpha(px) < 250)
                    continue;
                // Premultiplied edges round by a unit or two.
                QVERIFY(std::abs(qRed(px) - tint.red()) <= 2);
                QVERIFY(std::abs(qGreen(px) - tint.green()) <= 2);
                QVERIFY(std::abs(qBlue(px) - tint.blue()) <= 2);
            }
    }
}

void SymbolsTest::symbolsLookDifferent()
{
    // Any two symbols differ in a fair number of pixels, so none can be mistaken for another;
    // two that share a ring differ in their inner mark.
    QList<QImage> images;
    for (const QString& name : kNames)
        images.append(render(name, 48));
    // Each unordered pair is compared once, since b starts after a.
    for (qsizetype a = 0; a < images.size(); ++a)
        for (qsizetype b = a + 1; b < images.size(); ++b) {
            int differing = 0;
            for (int y = 0; y < 48; ++y)
                for (int x = 0; x < 48; ++x)
                    if (std::abs(qAlpha(images[a].pixel(x, y)) - qAlpha(images[b].pixel(x, y))) >
                        128)
                        ++differing;
            // The integer division gives 2304 / 60 = 38, so more than 38 of the 2304 pixels must
            // differ in alpha by more than 128.
            QVERIFY2(differing > 48 * 48 / 60,
                     qPrintable(QStringLiteral("%1 and %2 look alike").arg(kNames[a], kNames[b])));
        }
}

void SymbolsTest::filledSymbolsAreFilled()
{
    // The ".fill" symbols are solid shapes with a cut-out mark; the others are outlines.
    const double filled = coverage(render(QStringLiteral("checkmark.circle.fill"), 64));
    // The filled disc must cover over 45% of the box and the outline under 35%, which leaves a gap
    // between the two kinds.
    const double outline = coverage(render(QStringLiteral("minus.circle"), 64));
    QVERIFY2(filled > 0.45, qPrintable(QString::number(filled)));
    QVERIFY2(outline < 0.35, qPrintable(QString::number(outline)));
    // The mark is cut out of the disc: the centre of the check-mark disc is see-through where the
    // tick runs, and the centre of the cross is see-through.
    const QImage cross = render(QStringLiteral("xmark.circle.fill"), 64);
    // (32, 32) is the centre of the 64-pixel image, where the cross is cut out. (32, 8) lies
    // inside the solid disc near its top.
    QCOMPARE(qAlpha(cross.pixel(32, 32)), 0);
    QCOMPARE(qAlpha(cross.pixel(32, 8)), 255);
}

void SymbolsTest::unknownNameShowsQuestionMark()
{
    QVERIFY(!symbols::has(QStringLiteral("no.such.symbol")));
    // The unknown name must render pixel for pixel like questionmark.circle, since QImage equality
    // compares every pixel.
    QCOMPARE(render(QStringLiteral("no.such.symbol"), 32),
             render(QStringLiteral("questionmark.circle"), 32));
}

void SymbolsTest::iconFollowsDeviceScale()
{
    const QIcon icon = symbols::icon(QStringLiteral("checkmark"), Qt::red);
    QCOMPARE(icon.name(), QStringLiteral("checkmark"));
    // Asking for 16x16 at ratio 2 must give 32x32 device pixels tagged with ratio 2.
    const QPixmap doubled = icon.pixmap(QSize(16, 16), 2.0);
    QCOMPARE(doubled.size(), QSize(32, 32));
    QCOMPARE(doubled.devicePixelRatio(), 2.0);
    // A size far above the sizes used elsewhere must still produce a pixmap.
    QVERIFY(!icon.pixmap(QSize(300, 300)).isNull());
}

void SymbolsTest::colorsReadOnBothPalettes_data()
{
    QTest::addColumn<bool>("dark");
    QTest::addColumn<ColorRole>("role");
    QTest::addColumn<double>("least");
    // Text: 4.5:1. The accent fills controls (the prominent button) and is never text: 3:1.
    for (bool dark : {false, true})
        for (ColorRole role : {ColorRole::secondary, ColorRole::gray, ColorRole::red,
                               ColorRole::orange, ColorRole::green, ColorRole::accent})
            QTest::addRow("%s %s", dark ? "dark" : "light", qPrintable(colorRoleName(role)))
                << dark << role << (role == ColorRole::accent ? 3.0 : 4.5);
}

void SymbolsTest::colorsReadOnBothPalettes()
{
    QFETCH(bool, dark);
    QFETCH(ColorRole, role);
    QFETCH(double, least);
    const QPalette p = dark ? darkPalette() : lightPalette();
    // Confirms that the hand-built palettes are classified as intended, so a failure below points
    // at the colour rather than at dark detection.
    QCOMPARE(palette::isDark(p), dark);
    // Against the window and the field backgrounds it is drawn on.
    for (const QPalette::ColorRole behind : {QPalette::Window, QPalette::Base}) {
        // Each role must clear the floor against both backgrounds.
        const double ratio = contrast(palette::color(role, p), p.color(behind));
        QVERIFY2(ratio >= least, qPrintable(QString::number(ratio)));
    }
}

void SymbolsTest::statusColorsAreDistinct()
{
    // Exact QColor inequality: red, orange, green and secondary must be four different colours in
    // each palette.
    for (const QPalette& p : {lightPalette(), darkPalette()}) {
        const QList<QColor> colors = {
            palette::color(ColorRole::red, p), palette::color(ColorRole::orange, p),
            palette::color(ColorRole::green, p), palette::color(ColorRole::secondary, p)};
        for (qsizetype a = 0; a < colors.size(); ++a)
            for (qsizetype b = a + 1; b < colors.size(); ++b)
                QVERIFY(colors[a] != colors[b]);
    }
}

void SymbolsTest::textStylesKeepTheirOrder()
{
    QFont base;
    // With a 10 pt base, body is expected to come out at exactly 10.
    base.setPointSizeF(10);
    auto size = [&](TextStyle style) { return textstyles::font(style, base).pointSizeF(); };
    QVERIFY(size(TextStyle::caption2) < size(TextStyle::caption));
    QVERIFY(size(TextStyle::caption) < size(TextStyle::body));
    QVERIFY(size(TextStyle::body) < size(TextStyle::title3));
    QVERIFY(size(TextStyle::title3) < size(TextStyle::title2));
    // Headline differs from body only by weight.
    QCOMPARE(size(TextStyle::headline), size(TextStyle::body));
    QVERIFY(textstyles::font(TextStyle::headline, base).bold());
    QVERIFY(textstyles::font(TextStyle::captionBold, base).bold());
    QVERIFY(!textstyles::font(TextStyle::caption, base).bold());
    QCOMPARE(size(TextStyle::body), 10.0);

    // The third argument asks for fixed pitch, which QFontInfo checks on the font actually
    // resolved.
    const QFont mono = textstyles::systemFont(12, QFont::Medium, true, base);
    QVERIFY(QFontInfo(mono).fixedPitch());
    QCOMPARE(mono.weight(), QFont::Medium);
    // A larger desktop font makes every style larger.
    QFont big = base;
    big.setPointSizeF(14);
    // Compares caption2 on a 14 pt base with caption2 on the 10 pt base.
    QVERIFY(textstyles::font(TextStyle::caption2, big).pointSizeF() > size(TextStyle::caption2));
}

void SymbolsTest::smallDesktopFontKeepsCaptionsReadable_data()
{
    QTest::addColumn<qreal>("desktop");
    QTest::addRow("9 pt") << qreal(9);
    QTest::addRow("8 pt") << qreal(8);
    QTest::addRow("12 pt") << qreal(12);
}

void SymbolsTest::smallDesktopFontKeepsCaptionsReadable()
{
    QFETCH(qreal, desktop);
    QFont base;
    base.setPointSizeF(desktop);
    const auto size = [&](TextStyle style) { return textstyles::font(style, base).pointSizeF(); };
    // The smallest captions and the REQUIRED badge (9 units) stay at 8 pt or more, or at the
    // desktop's own size where that is smaller; captions never outgrow the body text.
    const qreal least = std::min<qreal>(8, desktop);
    QVERIFY2(size(TextStyle::caption2) >= least,
             qPrintable(QString::number(size(TextStyle::caption2))));
    QVERIFY(size(TextStyle::caption) >= size(TextStyle::caption2));
    QVERIFY(size(TextStyle::caption) <= size(TextStyle::body));
    // The badge uses 9 units in bold; on an 8 pt desktop it must be at least 8 pt and no larger
    // than body.
    const QFont badge = textstyles::systemFont(9, QFont::Bold, false, base);
    QVERIFY2(badge.pointSizeF() >= least, qPrintable(QString::number(badge.pointSizeF())));
    QVERIFY(badge.pointSizeF() <= size(TextStyle::body));
}

// QTEST_MAIN creates the QApplication and runs each private slot in order. The moc include is
// needed because Q_OBJECT is declared in this .cpp.
QTEST_MAIN(SymbolsTest)
#include "SymbolsTest.moc"
