/*
 * Makes Enter press a button in one of two ways: a filter on the button itself, or one
 * application-wide filter that clicks whichever enabled button has focus in a given window. Each
 * filter object is the child of the widget it serves, so it is deleted with that widget. The
 * window-wide filter also removes itself from the application when it is destroyed.
 */
#include "ButtonKeys.h"

#include <QAbstractButton>
#include <QApplication>
#include <QKeyEvent>
#include <QPointer>

namespace mireva {

namespace {

bool isPlainEnter(const QEvent* event) {
    if (event->type() != QEvent::KeyPress)
        return false;
    const auto* key = static_cast<const QKeyEvent*>(event);
    // Keypad Enter carries KeypadModifier, which is masked out so it still counts as plain;
    // Shift+Enter or Ctrl+Enter do not count.
    return (key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) &&
           (key->modifiers() & ~Qt::KeypadModifier) == Qt::NoModifier;
}

class EnterPresses final : public QObject {
public:
    using QObject::QObject;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (!isPlainEnter(event))
            return false;
        // The static_cast holds because this filter is only installed on the button given to
        // pressOnEnter().
        auto* button = static_cast<QAbstractButton*>(watched);
        if (!button->isEnabled())
            return false;
        button->click();
        return true;
    }
};

// Watches the application's key presses for the focused button of one window.
class WindowEnterPresses final : public QObject {
public:
    explicit WindowEnterPresses(QWidget* page)
        : QObject(page)
        , m_page(page) {
        qApp->installEventFilter(this);
    }
    ~WindowEnterPresses() override { qApp->removeEventFilter(this); }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (!isPlainEnter(event) || !m_page)
            return false;
        auto* button = qobject_cast<QAbstractButton*>(watched);
        // The application filter sees events for every object, so it acts only on a focused,
        // enabled button in the same window as page.
        if (!button || !button->hasFocus() || !button->isEnabled() || button->window() != m_page->window())
            return false;
        button->click();
        return true;
    }

private:
    QPointer<QWidget> m_page;
};

} // namespace

void pressOnEnter(QAbstractButton* button) {
    button->installEventFilter(new EnterPresses(button));
}

void pressFocusedButtonsOnEnter(QWidget* page) {
    new WindowEnterPresses(page);
}

} // namespace mireva
