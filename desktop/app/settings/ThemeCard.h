#pragma once

#include <QColor>
#include <QRadioButton>

namespace mireva {

class Appearance;

// One theme to choose ("light", "dark", "system"): a miniature of a window in that style over
// its label. The system card's miniature is half light, half dark. The chosen card is
// outlined in the theme's colour. A radio button underneath.
class ThemeCard : public QRadioButton {
    Q_OBJECT
public:
    ThemeCard(QString theme, const QString& label, QColor outline, Appearance& appearance,
              QWidget* parent = nullptr);

    QString theme() const { return m_theme; }
    QColor outline() const { return m_outline; }

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    bool hitButton(const QPoint& pos) const override;
    void paintEvent(QPaintEvent* event) override;

private:
    void paintMiniature(QPainter& painter, const QRectF& area) const;

    Appearance& m_appearance;
    QString m_theme;
    QColor m_outline;
};

} // namespace mireva
