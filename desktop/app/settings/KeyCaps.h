#pragma once

#include <QLabel>

namespace mireva {

class Appearance;

// A key combination drawn as key caps joined by "+". Its text ("Ctrl + ,") is what a screen
// reader reads.
class KeyCaps : public QLabel {
    Q_OBJECT
public:
    KeyCaps(const QStringList& keys, Appearance& appearance, QWidget* parent = nullptr);

    QStringList keys() const { return m_keys; }

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QFont capFont() const;
    int capWidth(const QString& key) const;

    Appearance& m_appearance;
    QStringList m_keys;
};

} // namespace mireva
