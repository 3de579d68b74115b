#pragma once

#include <QWidget>

class QHBoxLayout;
class QToolButton;

namespace mireva {

class Appearance;

// The top row of the widget's card, 40 pixels high: the drag handle with the product's name
// on the left, the card's own controls on the right.
class WidgetHeader : public QWidget {
    Q_OBJECT
public:
    static constexpr int height = 40;

    explicit WidgetHeader(Appearance& appearance, QWidget* parent = nullptr);

    // A control at the right end, after those added before: iconName is one of the line
    // icons; the tooltip is also its accessible name.
    QToolButton* addControl(const QString& objectName, const QString& iconName, const QString& tip);
    QWidget* dragHandle() const { return m_handle; }
    // Redraws the controls' icons in the theme's colours (a checked control in the accent).
    void refreshLook();

signals:
    // The user pressed the handle: the window follows the pointer from here.
    void dragRequested();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    Appearance& m_appearance;
    QWidget* m_handle;
    QHBoxLayout* m_row;
    QList<std::pair<QToolButton*, QString>> m_controls;
};

} // namespace mireva
