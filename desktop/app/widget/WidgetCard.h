#pragma once

#include <QWidget>

class QVBoxLayout;

namespace mireva {

class Appearance;

// The widget's rounded card inside a transparent margin of 12 pixels: white, or near-black
// in the dark theme. Its contents stack from the top.
class WidgetCard : public QWidget {
    Q_OBJECT
public:
    static constexpr int margin = 12;
    static constexpr int radius = 16;

    explicit WidgetCard(Appearance& appearance, QWidget* parent = nullptr);

    void addPart(QWidget* part, int stretch = 0);
    QVBoxLayout* column() const { return m_column; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    Appearance& m_appearance;
    QVBoxLayout* m_column;
};

} // namespace mireva
