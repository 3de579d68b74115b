#pragma once

#include <QPointer>
#include <QWidget>

namespace mireva {

// A layer over the page that holds the keyboard while it shows, as a modal dialog does:
// Tab and Shift+Tab cycle through its own controls only, focus that lands behind it
// comes back, Escape closes it (dismiss()), and when it hides the focus returns to where
// it was before it opened. Dialogs, drawers and question cards over a page derive from it.
class ModalLayer : public QWidget {
    Q_OBJECT
public:
    explicit ModalLayer(QWidget* parent = nullptr);

    // The focusable controls of the layer that show, in Tab order. The default follows the
    // window's focus chain; a layer whose controls come and go in another order names them.
    virtual QList<QWidget*> focusableControls() const;

    // Panels that are not modal layers but close themselves on Escape as well (a drop-down
    // panel under a field, say): their own key handling does it.
    static void markClosesOnEscape(QWidget* panel);
    // Whether Escape typed into w is for an open layer or marked panel around it to close
    // itself; a window's own Escape handling then leaves the key to it.
    static bool closesOnEscapeAround(const QWidget* w);

signals:
    // The layer hid; the focus went back where it was, if that still shows.
    void closed();

protected:
    // Escape: closes the layer. The default hides it.
    virtual void dismiss();
    // Where the focus goes when the layer opens; the default is its first control.
    virtual QWidget* initialFocus() const;

    bool focusNextPrevChild(bool next) override;
    void keyPressEvent(QKeyEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    void onFocusChanged(QWidget* now);

    QPointer<QWidget> m_returnTo;
    QPointer<QWidget> m_lastInside;
    bool m_pulling = false;
};

} // namespace mireva
