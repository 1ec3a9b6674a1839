// Which palette the app shows for the desktop's light/dark choice, whether every text on it
// reads, and whether what the views coloured follows a change.

#include "gui/kit/Palette.h"
#include "gui/kit/DesktopPalette.h"
#include "gui/kit/ViewKit.h"
#include "platform/ColorSchemeWatcher.h"

#include <QApplication>
#include <QDBusConnection>
#include <QLabel>
#include <QSaveFile>
#include <QTemporaryDir>
#include <QTest>
#include <QVBoxLayout>

using namespace corvane;
using namespace corvane::palette;

// Registering these enums lets QTest data columns carry them through QVariant and lets QFETCH read
// them back.
Q_DECLARE_METATYPE(corvane::ColorScheme)
Q_DECLARE_METATYPE(corvane::palette::PlatformPalette)
Q_DECLARE_METATYPE(corvane::palette::PaletteChoice)

namespace {

// Short aliases keep each data row on one line: the three kinds of platform palette and the three
// answers a colour-scheme source can give.
constexpr auto none = PlatformPalette::none;
constexpr auto startOnly = PlatformPalette::startOnly;
constexpr auto live = PlatformPalette::live;
constexpr auto unset = ColorScheme::noPreference;
constexpr auto dark = ColorScheme::dark;
constexpr auto light = ColorScheme::light;

// QSaveFile writes to a temporary file and renames it on commit, so the watcher never sees a
// half-written kdeglobals. QVERIFY here only returns from this helper: a failure is still
// recorded, but the calling test goes on.
void writeKdeglobals(const QString& path, bool darkScheme)
{
    QSaveFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(darkScheme ? "[Colors:Window]\nBackgroundNormal=32,35,38\n"
                          : "[Colors:Window]\nBackgroundNormal=239,240,241\n");
    QVERIFY(file.commit());
}

// A text colour as it is drawn: translucent colours over their background.
QColor drawn(const QColor& text, const QColor& background)
{
    // Blends each channel linearly by the text's alpha: background + (text - background) * a.
    // Black at alpha 0.5 over white gives 0.5 grey on every channel. Alpha 1 gives the text itself
    // and alpha 0 the background, and the result is always opaque.
    const qreal a = text.alphaF();
    return QColor::fromRgbF(background.redF() + (text.redF() - background.redF()) * a,
                            background.greenF() + (text.greenF() - background.greenF()) * a,
                            background.blueF() + (text.blueF() - background.blueF()) * a);
}

// One text colour to check, paired with the palette role it is drawn on. NoRole in behind means
// the background is prominentFill(), which has no palette role.
struct Pair
{
    const char* name;
    std::function<QColor(const QPalette&)> text;
    QPalette::ColorRole behind;
};

QList<Pair> textPairs()
{
    // role reads a plain QPalette role, and view reads one of the app's own colour roles through
    // color(r, p). Both return the same callable type, so either can fill Pair::text.
    auto role = [](QPalette::ColorRole r) { return [r](const QPalette& p) { return p.color(r); }; };
    auto view = [](ColorRole r) { return [r](const QPalette& p) { return color(r, p); }; };
    // A row's index in this list is its "pair" value: textReads rebuilds the list and picks the
    // entry by index, so the order must not depend on anything that could differ between the two
    // calls.
    return {
        {"WindowText on Window", role(QPalette::WindowText), QPalette::Window},
        {"Text on Base", role(QPalette::Text), QPalette::Base},
        {"PlaceholderText on Base", role(QPalette::PlaceholderText), QPalette::Base},
        {"ButtonText on Button", role(QPalette::ButtonText), QPalette::Button},
        {"ToolTipText on ToolTipBase", role(QPalette::ToolTipText), QPalette::ToolTipBase},
        {"Link on Base", role(QPalette::Link), QPalette::Base},
        {"Link on Window", role(QPalette::Link), QPalette::Window},
        {"LinkVisited on Base", role(QPalette::LinkVisited), QPalette::Base},
        {"secondary on Window", view(ColorRole::secondary), QPalette::Window},
        {"secondary on Base", view(ColorRole::secondary), QPalette::Base},
        {"gray on Window", view(ColorRole::gray), QPalette::Window},
        {"gray on Base", view(ColorRole::gray), QPalette::Base},
        {"red on Window", view(ColorRole::red), QPalette::Window},
        {"red on Base", view(ColorRole::red), QPalette::Base},
        {"orange on Window", view(ColorRole::orange), QPalette::Window},
        {"orange on Base", view(ColorRole::orange), QPalette::Base},
        {"green on Window", view(ColorRole::green), QPalette::Window},
        {"green on Base", view(ColorRole::green), QPalette::Base},
        {"HighlightedText on prominent fill",
         [](const QPalette& p) { return p.color(QPalette::HighlightedText); }, QPalette::NoRole},
    };
}

} // namespace

class PaletteTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void platformKind_data();
    void platformKind();
    void choice_data();
    void choice();
    void textReads_data();
    void textReads();
    void placeholderMadeReadable();
    void followsKdeglobalsWithoutTheme();
    void viewColoursFollow();
};

// Every watcher below connects to the session bus, so without one the suite fails here once rather
// than in each test.
void PaletteTest::initTestCase()
{
    QVERIFY(QDBusConnection::sessionBus().isConnected());
}

// requested is the platform theme name asked for, desktop the desktop string (it can be a
// colon-separated list), and ownColours whether that theme brings its own colours. By these rows,
// a theme without its own colours always gives none, a KDE theme gives startOnly, and gtk3 or
// qt6ct gives live.
void PaletteTest::platformKind_data()
{
    QTest::addColumn<QString>("requested");
    QTest::addColumn<QString>("desktop");
    QTest::addColumn<bool>("ownColours");
    QTest::addColumn<PlatformPalette>("expected");
    QTest::newRow("plain X, Qt's colours") << ""
                                           << "" << false << none;
    QTest::newRow("KDE, Qt's colours: no kdeglobals") << ""
                                                      << "KDE" << false << none;
    QTest::newRow("KDE with its colours") << ""
                                          << "KDE" << true << startOnly;
    QTest::newRow("KDE in a list") << ""
                                   << "ubuntu:kde" << true << startOnly;
    QTest::newRow("asked for kde") << "kde"
                                   << "LXQt" << true << startOnly;
    QTest::newRow("GNOME, GTK theme") << ""
                                      << "GNOME" << true << live;
    QTest::newRow("asked for gtk3 on KDE") << "gtk3"
                                           << "KDE" << true << live;
    QTest::newRow("qt6ct") << "qt6ct"
                           << "XFCE" << true << live;
    QTest::newRow("gtk3 without colours") << "gtk3"
                                          << "GNOME" << false << none;
}

void PaletteTest::platformKind()
{
    QFETCH(QString, requested);
    QFETCH(QString, desktop);
    QFETCH(bool, ownColours);
    QFETCH(PlatformPalette, expected);
    QCOMPARE(platformPalette(requested, desktop, ownColours), expected);
}

// portal and kde are the two colour-scheme answers, and platformDark is whether the platform
// theme's palette itself is dark. ours and oursDark are the app's own palettes, and theirs keeps
// the platform's.
void PaletteTest::choice_data()
{
    QTest::addColumn<PlatformPalette>("platform");
    QTest::addColumn<ColorScheme>("portal");
    QTest::addColumn<ColorScheme>("kde");
    QTest::addColumn<bool>("platformDark");
    QTest::addColumn<PaletteChoice>("expected");
    const auto ours = PaletteChoice::light, oursDark = PaletteChoice::dark,
               theirs = PaletteChoice::platform;
    // No theme: ours, light unless someone says dark.
    QTest::newRow("none, no word") << none << unset << unset << false << ours;
    QTest::newRow("none, portal dark") << none << dark << unset << false << oursDark;
    QTest::newRow("none, portal light") << none << light << dark << false << ours;
    QTest::newRow("none, kde dark") << none << unset << dark << false << oursDark;
    QTest::newRow("none, portal wins over kde") << none << light << dark << false << ours;
    // A theme that read kdeglobals at start: kept while it agrees.
    QTest::newRow("kde theme dark, kde dark") << startOnly << unset << dark << true << theirs;
    // Example: the theme read a dark scheme at start (platformDark true), and kdeglobals now says
    // light. The two disagree, so the app's light palette replaces the theme's.
    QTest::newRow("kde theme dark, switched light") << startOnly << unset << light << true << ours;
    QTest::newRow("kde theme light, switched dark")
        << startOnly << unset << dark << false << oursDark;
    // The portal's answer counts before the kde one: portal dark with kde light gives the app's
    // dark palette.
    QTest::newRow("kde theme light, portal dark")
        << startOnly << dark << light << false << oursDark;
    QTest::newRow("kde theme, no word") << startOnly << unset << unset << true << theirs;
    // A portal light answer agrees with a light theme, so the theme's palette is kept.
    QTest::newRow("kde theme light, back to light")
        << startOnly << light << unset << false << theirs;
    // A theme that follows the desktop itself is never overridden.
    QTest::newRow("gtk light, portal dark") << live << dark << unset << false << theirs;
    QTest::newRow("gtk dark, kde light") << live << unset << light << true << theirs;
}

void PaletteTest::choice()
{
    QFETCH(PlatformPalette, platform);
    QFETCH(ColorScheme, portal);
    QFETCH(ColorScheme, kde);
    QFETCH(bool, platformDark);
    QFETCH(PaletteChoice, expected);
    QCOMPARE(choosePalette(platform, portal, kde, platformDark), expected);
}

// One row for each palette and pair, named "palette: pair". Constructing DesktopPalette puts its
// palette on the application, and that palette is copied into the list before the watcher and
// DesktopPalette go out of scope. The watcher gets no kdeglobals path here. GTK_THEME only names
// the row.
void PaletteTest::textReads_data()
{
    QTest::addColumn<QPalette>("palette");
    QTest::addColumn<int>("pair");
    QList<std::pair<QString, QPalette>> palettes{{QStringLiteral("ours light"), lightPalette()},
                                                 {QStringLiteral("ours dark"), darkPalette()}};
    // Under a platform theme (the GTK runs), also the palette the app gives it.
    if (!qEnvironmentVariableIsEmpty("QT_QPA_PLATFORMTHEME")) {
        ColorSchemeWatcher watcher(QDBusConnection::sessionBus(), QString());
        DesktopPalette desktop(watcher);
        palettes.append({QStringLiteral("desktop %1").arg(qEnvironmentVariable("GTK_THEME")),
                         QApplication::palette()});
    }
    const QList<Pair> pairs = textPairs();
    for (const auto& [name, palette] : palettes)
        for (int i = 0; i < pairs.size(); ++i)
            QTest::addRow("%s: %s", qPrintable(name), pairs.at(i).name) << palette << i;
}

// Both the Active and Inactive groups are checked, because setCurrentColorGroup changes what every
// color() call below returns.
void PaletteTest::textReads()
{
    QFETCH(QPalette, palette);
    QFETCH(int, pair);
    const Pair p = textPairs().at(pair);
    for (auto group : {QPalette::Active, QPalette::Inactive}) {
        palette.setCurrentColorGroup(group);
        const QColor background =
            p.behind == QPalette::NoRole ? prominentFill(palette) : palette.color(p.behind);
        // The text is first blended over its background, so a translucent colour is judged as it
        // is actually drawn. The limit is the 4.5:1 ratio that WCAG sets for normal text.
        const double ratio = contrast(drawn(p.text(palette), background), background);
        // On failure, the message shows the text colour with its alpha, the background and the
        // ratio to two decimals.
        QVERIFY2(ratio >= 4.5,
                 qPrintable(QStringLiteral("%1 on %2: %3:1")
                                .arg(p.text(palette).name(QColor::HexArgb), background.name())
                                .arg(ratio, 0, 'f', 2)));
    }
}

void PaletteTest::placeholderMadeReadable()
{
    // Qt's default: black at half opacity, 4:1 on white.
    QPalette faint = lightPalette();
    faint.setColor(QPalette::PlaceholderText, QColor(0, 0, 0, 128));
    // readableText is expected to raise the role's contrast to at least 4.5:1.
    const QColor fixed = readableText(faint, QPalette::PlaceholderText);
    QVERIFY(contrast(fixed, Qt::white) >= 4.5);
    // Still a placeholder: paler than the text.
    QVERIFY(contrast(fixed, Qt::white) < contrast(faint.color(QPalette::Text), Qt::white));
    // A dark theme's faint grey on its field.
    QPalette dim = darkPalette();
    dim.setColor(QPalette::PlaceholderText, QColor(0x55, 0x58, 0x5c));
    // The dark palette's Base is the field the placeholder is drawn on.
    QVERIFY(contrast(readableText(dim, QPalette::PlaceholderText), dim.color(QPalette::Base)) >=
            4.5);
    // Breeze Dark as Qt's KDE theme reads it from kdeglobals: black at half opacity on a dark
    // field, next to invisible.
    QPalette breeze = darkPalette();
    breeze.setColor(QPalette::Base, QColor(0x1b, 0x1e, 0x20));
    breeze.setColor(QPalette::PlaceholderText, QColor(0, 0, 0, 128));
    const QColor lifted = readableText(breeze, QPalette::PlaceholderText);
    QVERIFY2(contrast(lifted, breeze.color(QPalette::Base)) >= 4.5, qPrintable(lifted.name()));
    // Half-opacity black over a dark field is drawn almost as the field itself, so the readable
    // colour has to move lighter than Base, not darker.
    QVERIFY(lifted.lightness() > breeze.color(QPalette::Base).lightness());
    // A link blue made for light backgrounds, on a dark window and field.
    QPalette blue = darkPalette();
    blue.setColor(QPalette::Link, QColor(0x30, 0x8c, 0xc6));
    const QColor link = readableText(blue, QPalette::Link);
    // Links are drawn on both windows and fields, so the one colour must read on both.
    QVERIFY(contrast(link, blue.color(QPalette::Window)) >= 4.5);
    QVERIFY(contrast(link, blue.color(QPalette::Base)) >= 4.5);
    // The hue is kept: the colour still has more blue than red.
    QVERIFY(link.blue() > link.red()); // still a blue
    // One that reads already stays as it is.
    QCOMPARE(readableText(lightPalette(), QPalette::PlaceholderText),
             lightPalette().color(QPalette::PlaceholderText));
}

// With no platform theme, the app's own palette must follow kdeglobals as it changes. The file
// does not exist yet when the watcher starts on it.
void PaletteTest::followsKdeglobalsWithoutTheme()
{
    if (!qEnvironmentVariableIsEmpty("QT_QPA_PLATFORMTHEME"))
        QSKIP("the GTK runs check the theme's own palette");
    QTemporaryDir config;
    const QString kdeglobals = config.filePath("kdeglobals");
    ColorSchemeWatcher watcher(QDBusConnection::sessionBus(), kdeglobals);
    DesktopPalette desktop(watcher);
    // No platform theme means the platform palette kind is none.
    QCOMPARE(desktop.platform(), PlatformPalette::none);
    // Nobody says: our light palette, with a placeholder that reads.
    QCOMPARE(desktop.choice(), PaletteChoice::light);
    QCOMPARE(QApplication::palette().color(QPalette::Window),
             lightPalette().color(QPalette::Window));
    writeKdeglobals(kdeglobals, true);
    // The file change reaches the watcher asynchronously, so QTRY_COMPARE spins the event loop
    // until the choice changes or it times out.
    QTRY_COMPARE(desktop.choice(), PaletteChoice::dark);
    QVERIFY(isDark(QApplication::palette()));
    // The applied dark palette keeps the dark palette's own placeholder, which already reads, so
    // readableText leaves it as it is.
    QCOMPARE(QApplication::palette().color(QPalette::PlaceholderText),
             darkPalette().color(QPalette::PlaceholderText));
    // Writing the light background switches the choice back, through the same watcher.
    writeKdeglobals(kdeglobals, false);
    QTRY_COMPARE(desktop.choice(), PaletteChoice::light);
    QVERIFY(!isDark(QApplication::palette()));
}

// Labels and symbols made by viewkit carry a colour role, and must recolour when the application
// palette changes.
void PaletteTest::viewColoursFollow()
{
    QApplication::setPalette(lightPalette());
    QWidget window;
    auto* layout = new QVBoxLayout(&window);
    QLabel* shown = viewkit::text(QStringLiteral("failed"), TextStyle::body, ColorRole::red);
    QLabel* hidden = viewkit::text(QStringLiteral("later"), TextStyle::body, ColorRole::secondary);
    QLabel* symbol = viewkit::symbol(QStringLiteral("xmark.octagon.fill"), ColorRole::red, 16);
    layout->addWidget(shown);
    layout->addWidget(hidden);
    layout->addWidget(symbol);
    hidden->hide();
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    // This snapshot of the symbol drawn under the light palette is compared after the switch to
    // show that it was redrawn.
    const QImage lightSymbol = symbol->pixmap().toImage();

    // Qt passes the change on to the widgets from the event loop.
    QApplication::setPalette(darkPalette());
    // The label's WindowText must become the dark palette's red, not keep the light one.
    QTRY_COMPARE(shown->palette().color(QPalette::WindowText),
                 color(ColorRole::red, darkPalette()));
    QTRY_VERIFY(symbol->pixmap().toImage() != lightSymbol);
    // The symbol keeps the name of its role in a "colorRole" property across the change.
    QCOMPARE(symbol->property("colorRole").toString(), QStringLiteral("red"));
    // The hidden one catches up when it is shown.
    hidden->show();
    // This is a plain QCOMPARE with no wait: the colour must already be current right after
    // show().
    QCOMPARE(hidden->palette().color(QPalette::WindowText),
             color(ColorRole::secondary, darkPalette()));
    // One taken back to the plain colours stays plain.
    viewkit::clearTextColor(shown, window.palette());
    // After clearTextColor, a palette change must give the label the plain WindowText, not the red
    // it had.
    QApplication::setPalette(lightPalette());
    QTRY_COMPARE(shown->palette().color(QPalette::WindowText),
                 lightPalette().color(QPalette::WindowText));
}

// QTEST_MAIN creates a QApplication, which the widgets and application palettes here need.
QTEST_MAIN(PaletteTest)
#include "PaletteTest.moc"
