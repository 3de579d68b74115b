/*
 * Builds the light and dark palettes once, picks one from a stored theme setting and the system
 * preference, and turns a palette into the application's style sheet, font, tinted icons, modal
 * backdrop and focus ring. Each palette is a function-local static, so every caller shares the
 * same object for the life of the program. The system preference reads a stored override first and
 * falls back to the application palette. The style sheet and painted widgets both take their focus
 * colour from focusRingColor, so styled and self-painted controls match.
 */
#include "Theme.h"

#include <QApplication>
#include <QFile>
#include <QFontDatabase>
#include <QHash>
#include <QPainter>
#include <QPainterPath>
#include <QPalette>
#include <QSvgRenderer>

namespace mireva::theme {

namespace {

// Sets dark to false, which the style sheet uses to pick the light hover shade, notice text colour
// and arrow icon.
Palette makeLight() {
    Palette p;
    p.dark = false;
    p.window = QColor("#f8fafc");
    p.outline = QColor("#e2e8f0");
    p.surface = QColor("#f1f5f9");
    p.card = QColor("#ffffff");
    p.cardHover = QColor("#f8fafc");
    p.border = QColor("#e5e7eb");
    p.text = QColor("#1e293b");
    p.textMuted = QColor("#64748b");
    p.textFaint = QColor("#94a3b8");
    p.accent = QColor("#2563eb");
    p.accentSoft = QColor("#eff6ff");
    p.accentText = QColor("#ffffff");
    p.danger = QColor("#e11d48");
    p.dangerSoft = QColor("#fff1f2");
    p.success = QColor("#16a34a");
    p.notice = QColor("#fff7ed");
    // Translucent: an alpha of 90 out of 255 lets the page show through, dimmed, under a modal
    // layer.
    p.backdrop = QColor(15, 23, 42, 90);
    return p;
}

Palette makeDark() {
    Palette p;
    p.dark = true;
    p.window = QColor("#0f1115");
    p.outline = QColor("#262b33");
    p.surface = QColor("#15181e");
    p.card = QColor("#1b1f26");
    p.cardHover = QColor("#222731");
    p.border = QColor("#2b313b");
    p.text = QColor("#e5e7eb");
    p.textMuted = QColor("#9ca3af");
    p.textFaint = QColor("#6b7280");
    p.accent = QColor("#3b82f6");
    p.accentSoft = QColor("#172033");
    p.accentText = QColor("#ffffff");
    p.danger = QColor("#f43f5e");
    p.dangerSoft = QColor("#3a1620");
    p.success = QColor("#22c55e");
    p.notice = QColor("#33240f");
    // A higher alpha than the light backdrop (140 against 90), so the page behind is dimmed more.
    p.backdrop = QColor(0, 0, 0, 140);
    return p;
}

} // namespace

// Built on the first call only, and initialised safely even if two threads call at once. The
// returned reference stays valid until the program ends, so callers may keep it.
const Palette& light() {
    static const Palette p = makeLight();
    return p;
}

const Palette& dark() {
    static const Palette p = makeDark();
    return p;
}

const Palette& palette(bool isDark) {
    return isDark ? dark() : light();
}

// Compares the setting exactly and case-sensitively. Only "dark" forces dark and only "system"
// defers to the system, so "light", an empty string, "Dark" or any unknown value all give the
// light style.
bool isDark(const QString& themeSetting, bool systemPrefersDark) {
    if (themeSetting == QLatin1String("dark"))
        return true;
    if (themeSetting == QLatin1String("system"))
        return systemPrefersDark;
    return false;
}

namespace {
// Empty until setSystemColorScheme stores a value. While it is empty, systemPrefersDark judges
// from the palette.
std::optional<bool> g_systemColorScheme;
}

// A stored preference wins. Otherwise the window colour counts as dark when its HSL lightness is
// below 128, the middle of the 0 to 255 range. For example, a window colour of #202020 has
// lightness 32 and gives dark.
bool systemPrefersDark() {
    if (g_systemColorScheme)
        return *g_systemColorScheme;
    return QGuiApplication::palette().color(QPalette::Window).lightness() < 128;
}

// Passing nullopt clears the override, so the palette heuristic applies again.
void setSystemColorScheme(std::optional<bool> prefersDark) {
    g_systemColorScheme = prefersDark;
}

// Starts from the current application font so its other attributes carry over, then keeps only the
// listed families that are installed, in the listed order, so fallback runs from the UI face to
// the CJK faces to the emoji faces.
QFont applicationFont() {
    QFont f = QGuiApplication::font();
    // Latin text in the UI face, Chinese text in a CJK face; the first family that has a
    // glyph draws it.
    QStringList families{QStringLiteral("Noto Sans"),          QStringLiteral("Noto Sans CJK SC"),
                         QStringLiteral("Source Han Sans SC"), QStringLiteral("Microsoft YaHei"),
                         QStringLiteral("PingFang SC"),        QStringLiteral("Noto Color Emoji"),
                         QStringLiteral("Segoe UI Emoji")};
    const QStringList installed = QFontDatabase::families();
    // removeIf keeps the order of the survivors, so an absent face simply drops out of the
    // fallback chain.
    families.removeIf([&](const QString& name) { return !installed.contains(name); });
    // When none of the families is installed, the platform's default family stays in place.
    if (!families.isEmpty())
        f.setFamilies(families);
    // A fixed 10 pt size whatever the platform default. No hinting keeps glyph shapes the same on
    // every platform.
    f.setPointSizeF(10);
    f.setHintingPreference(QFont::PreferNoHinting);
    return f;
}

void installApplicationFont() {
    // The flag is set before the font is applied, so any later call returns at once, even a call
    // that a font change triggers.
    static bool done = false;
    if (done)
        return;
    done = true;
    QApplication::setFont(applicationFont());
}

QString styleSheet(const Palette& p) {
    // HexArgb keeps the alpha (#AARRGGBB), which Qt style sheets accept, so translucent palette
    // entries keep their transparency.
    const auto c = [](const QColor& color) {
        return color.name(QColor::HexArgb);
    };
    // Tokens are written as %NAME%, with a percent sign on each side, so no token can match inside
    // a longer one. The focus rules trade one pixel of padding for each extra pixel of border so
    // content does not move: 1px border with 7px 10px padding becomes 2px with 6px 9px, and the
    // borderless primary button goes from 8px 14px to 6px 12px.
    QString s = QStringLiteral(R"(
QWidget { color: %TEXT%; }
QPushButton, QToolButton, QAbstractItemView { outline: none; }
QToolTip { color: %TEXT%; background: %CARD%; border: 1px solid %BORDER%; border-radius: 6px; padding: 4px 8px; }
QLineEdit, QDateTimeEdit { background: %CARD%; border: 1px solid %BORDER%; border-radius: 10px; padding: 7px 10px;
  selection-background-color: %ACCENT%; }
QLineEdit:focus, QDateTimeEdit:focus { border: 2px solid %RING%; padding: 6px 9px; }
QDateTimeEdit::drop-down { subcontrol-origin: padding; subcontrol-position: center right; width: 22px;
  border: none; background: transparent; }
QDateTimeEdit::down-arrow { image: url(:/mireva/icons/fields/date-arrow-%SCHEME%.svg); width: 12px; height: 12px; }
QDateEdit { min-width: 110px; }
QScrollArea, QListView { background: transparent; border: none; }
QScrollBar:vertical { background: transparent; width: 8px; margin: 2px; }
QScrollBar::handle:vertical { background: %BORDER%; border-radius: 3px; min-height: 30px; }
QScrollBar::handle:vertical:hover { background: %FAINT%; }
QScrollBar::add-line, QScrollBar::sub-line { height: 0; }
QScrollBar::add-page, QScrollBar::sub-page { background: transparent; }
QMenu { background: %CARD%; border: 1px solid %BORDER%; border-radius: 10px; padding: 6px; }
QMenu::item { padding: 7px 18px 7px 10px; border-radius: 6px; }
QMenu::item:selected { background: %ACCENTSOFT%; color: %ACCENT%; }
QMenu::separator { height: 1px; background: %BORDER%; margin: 4px 6px; }
QCalendarWidget QWidget { alternate-background-color: %SURFACE%; }
QCalendarWidget QAbstractItemView { background: %CARD%; selection-background-color: %ACCENT%;
  selection-color: %ACCENTTEXT%; }
QCalendarWidget QToolButton { color: %TEXT%; background: transparent; border: none; padding: 4px; }
QCalendarWidget #qt_calendar_navigationbar { background: %SURFACE%; }
QPushButton#primary { background: %ACCENT%; color: %ACCENTTEXT%; border: none; border-radius: 10px;
  padding: 8px 14px; font-weight: 600; }
QPushButton#primary:hover { background: %ACCENTHOVER%; }
QPushButton#primary:disabled { background: %BORDER%; color: %FAINT%; }
QPushButton#ghost, QToolButton#ghost { background: transparent; color: %MUTED%; border: 1px solid %BORDER%;
  border-radius: 10px; padding: 6px 10px; }
QPushButton#ghost:hover, QToolButton#ghost:hover { background: %HOVER%; color: %TEXT%; }
QToolButton#ghost::menu-indicator { image: none; width: 0; }
QToolButton#ghost[active="true"] { background: %ACCENTSOFT%; color: %ACCENT%; border-color: %ACCENT%; }
QPushButton#ghost:focus, QToolButton#ghost:focus { border: 2px solid %RING%; padding: 5px 9px; }
QPushButton#primary:focus { border: 2px solid %PRIMARYRING%; padding: 6px 12px; }
QLabel#muted { color: %MUTED%; }
QLabel#faint { color: %FAINT%; }
QLabel#title { font-size: 17pt; font-weight: 700; }
QLabel#heading { font-size: 12pt; font-weight: 600; }
QLabel#notice { background: %NOTICE%; color: %NOTICETEXT%; border-radius: 10px; padding: 8px 12px; }
QLabel#error { color: %DANGER%; }
QFrame#card { background: %CARD%; border: 1px solid %BORDER%; border-radius: 14px; }
QFrame#panel { background: %CARD%; border: 1px solid %BORDER%; border-radius: 12px; }
QFrame#separator { background: %BORDER%; }
)");
    // Hover moves the accent away from the background: lighter by a factor of 1.15 on dark, darker
    // by a factor of 1.12 on light.
    const QColor accentHover = p.dark ? p.accent.lighter(115) : p.accent.darker(112);
    // Most tokens take a palette colour. %NOTICETEXT% and %SCHEME% take literal strings chosen by
    // p.dark, and %SCHEME% picks the light or dark date-arrow SVG in the resource path.
    // %PRIMARYRING% uses the text colour so the ring stays visible on an accent-filled button.
    // %RING% comes from focusRingColor, the same colour paintFocusRing uses.
    s.replace(QLatin1String("%TEXT%"), c(p.text))
        .replace(QLatin1String("%CARD%"), c(p.card))
        .replace(QLatin1String("%BORDER%"), c(p.border))
        .replace(QLatin1String("%ACCENTSOFT%"), c(p.accentSoft))
        .replace(QLatin1String("%ACCENTTEXT%"), c(p.accentText))
        .replace(QLatin1String("%ACCENTHOVER%"), c(accentHover))
        .replace(QLatin1String("%ACCENT%"), c(p.accent))
        .replace(QLatin1String("%FAINT%"), c(p.textFaint))
        .replace(QLatin1String("%MUTED%"), c(p.textMuted))
        .replace(QLatin1String("%SURFACE%"), c(p.surface))
        .replace(QLatin1String("%HOVER%"), c(p.cardHover))
        .replace(QLatin1String("%NOTICETEXT%"),
                 p.dark ? QStringLiteral("#fdba74") : QStringLiteral("#c2410c"))
        .replace(QLatin1String("%NOTICE%"), c(p.notice))
        .replace(QLatin1String("%DANGER%"), c(p.danger))
        .replace(QLatin1String("%PRIMARYRING%"), c(p.text))
        .replace(QLatin1String("%SCHEME%"), p.dark ? QStringLiteral("dark") : QStringLiteral("light"))
        .replace(QLatin1String("%RING%"), c(focusRingColor(p)));
    return s;
}

// Keeps two caches that are never emptied: SVG bytes by name, and finished pixmaps by name, colour
// with alpha, size and dpr. Each distinct combination is rendered once. A resource that fails to
// open is stored as empty bytes, so it is not read again and renders as a blank transparent
// pixmap.
QPixmap icon(const QString& name, const QColor& color, int size, qreal dpr) {
    static QHash<QString, QByteArray> sources;
    static QHash<QString, QPixmap> cache;
    const QString key =
        QStringLiteral("%1|%2|%3|%4").arg(name, color.name(QColor::HexArgb)).arg(size).arg(dpr);
    if (const auto it = cache.constFind(key); it != cache.constEnd())
        return it.value();
    auto src = sources.find(name);
    if (src == sources.end()) {
        QFile file(QStringLiteral(":/mireva/icons/ui/%1.svg").arg(name));
        src = sources.insert(name, file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray());
    }
    QByteArray svg = src.value();
    // The SVG receives an opaque #RRGGBB colour. The colour's alpha is applied instead through
    // painter opacity, so a colour with alpha 128 draws at about 0.5 opacity.
    svg.replace("currentColor", color.name(QColor::HexRgb).toLatin1());
    // Sized in physical pixels: size 16 at dpr 1.5 gives a 24×24 pixmap. The renderer fills the
    // whole pixmap, and setting the device pixel ratio afterwards makes it draw at 16 logical
    // pixels.
    QPixmap pm(qRound(size * dpr), qRound(size * dpr));
    pm.fill(Qt::transparent);
    {
        QPainter painter(&pm);
        QSvgRenderer renderer(svg);
        painter.setOpacity(color.alphaF());
        renderer.render(&painter);
    }
    pm.setDevicePixelRatio(dpr);
    cache.insert(key, pm);
    return pm;
}

void paintModalBackdrop(QPainter& painter, const QRect& page, const QRect& card, qreal cardRadius,
                        const Palette& p) {
    // The antialiasing hint stays set on the caller's painter. There is no save/restore here.
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath all;
    all.addRoundedRect(QRectF(page), 10, 10);
    // The backdrop is filled first, then the card on top of it, so the card is opaque over the
    // dimmed page. The page itself is rounded with a fixed radius of 10.
    painter.fillPath(all, p.backdrop);
    QPainterPath cardPath;
    cardPath.addRoundedRect(QRectF(card), cardRadius, cardRadius);
    painter.fillPath(cardPath, p.card);
    painter.setPen(p.border);
    // The card outline is drawn with the border colour at the pen's default width.
    painter.drawPath(cardPath);
}

QColor focusRingColor(const Palette& p) {
    // The single source of the focus colour for both the style sheet's %RING% and paintFocusRing.
    return p.accent;
}

void paintFocusRing(QPainter& painter, const QRectF& shape, qreal radius, const Palette& p) {
    // save/restore leaves the caller's pen, brush and hints as they were.
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setBrush(Qt::NoBrush);
    painter.setPen(QPen(focusRingColor(p), FocusRingWidth));
    // Insets by half the pen width so the stroke lies inside shape: width 2 gives an inset of 1,
    // and the line centred there covers the outer 2 pixels. The radius is not reduced to match.
    const qreal inset = FocusRingWidth / 2.0;
    painter.drawRoundedRect(shape.adjusted(inset, inset, -inset, -inset), radius, radius);
    painter.restore();
}

} // namespace mireva::theme
