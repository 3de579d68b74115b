#pragma once

#include <QColor>
#include <QRadioButton>

namespace mireva {

class Appearance;

// One notification sound to choose: its icon, label and description on a card. A radio
// button underneath, so the keyboard and screen readers treat the cards as one choice.
// The chosen card is tinted in the sound's colour, ringed, and shows a pulsing dot; a play
// mark shows on the chosen card and on the others under the pointer or the focus.
class SoundCard : public QRadioButton {
    Q_OBJECT
public:
    SoundCard(QString soundId, const QString& label, QString description, QColor colour, QString iconName,
              Appearance& appearance, QWidget* parent = nullptr);

    QString soundId() const { return m_soundId; }
    QColor colour() const { return m_colour; }
    // Whether the play mark shows now.
    bool showsPlayMark() const;
    // The pulsing dot's phase, 0 to 1.
    void setPulse(qreal phase);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    bool hitButton(const QPoint& pos) const override;
    void paintEvent(QPaintEvent* event) override;

private:
    Appearance& m_appearance;
    QString m_soundId;
    QString m_description;
    QColor m_colour;
    QString m_iconName;
    qreal m_pulse = 0;
};

} // namespace mireva
