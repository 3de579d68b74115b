#pragma once

#include <QColor>
#include <QFont>
#include <QPixmap>
#include <QString>

#include <functional>
#include <optional>

class QPainter;
class QRect;
class QRectF;
class QWidget;

namespace mireva {

// The colours of one theme. Views paint from these and the style sheet is built from them.
struct Palette {
    bool dark = false;
    QColor window;  // the page background
    QColor outline; // the page's thin inner outline and separators
    QColor surface; // sidebar, title bar
    QColor card;    // rows, panels, fields
    QColor cardHover;
    QColor border;
    QColor text;
    QColor textMuted;
    QColor textFaint;
    QColor accent;     // blue: active mode, selection, primary buttons
    QColor accentSoft; // tinted background of the active / selected item
    QColor accentText; // text on accent
    QColor danger;
    QColor dangerSoft;
    QColor success;
    QColor notice;   // background of the top notice
    QColor backdrop; // dimmed backdrop under overlays
};

namespace theme {

const Palette& light();
const Palette& dark();
const Palette& palette(bool dark);

// Whether the dark style shows for a stored theme value ("light", "dark", "system").
bool isDark(const QString& themeSetting, bool systemPrefersDark);
// The operating system's preference: the colour scheme the host read from the system where
// there is one (setSystemColorScheme), else what Qt 6.4 can tell, a dark window colour in the
// application's default palette.
bool systemPrefersDark();
// The system's own light or dark choice where the platform's palette does not carry it (the
// desktop portal's colour scheme on Linux); nullopt: the system states none, the palette decides.
void setSystemColorScheme(std::optional<bool> prefersDark);

// The application font with a CJK face for Chinese text (Noto Sans CJK SC where installed).
QFont applicationFont();
// Sets applicationFont() on the application once.
void installApplicationFont();

// The style sheet of a page in the given palette.
QString styleSheet(const Palette& p);

// One of the line icons under :/mireva/icons/ui/, drawn in color at size logical pixels
// for the device pixel ratio dpr. Cached.
QPixmap icon(const QString& name, const QColor& color, int size, qreal dpr = 1.0);

// A modal layer: the dimmed backdrop over the whole page and the card on it.
void paintModalBackdrop(QPainter& painter, const QRect& page, const QRect& card, qreal cardRadius,
                        const Palette& p);

// The keyboard focus ring: a 2 px line in the accent colour around shape (a rounded
// rectangle of radius), for widgets that paint themselves. Style sheets use the same
// colour and width (focusRingColor()).
void paintFocusRing(QPainter& painter, const QRectF& shape, qreal radius, const Palette& p);
QColor focusRingColor(const Palette& p);
constexpr int FocusRingWidth = 2;

} // namespace theme
} // namespace mireva
