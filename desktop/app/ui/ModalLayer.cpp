#include "ModalLayer.h"

#include <QApplication>
#include <QKeyEvent>
#include <QScopeGuard>

namespace mireva {

ModalLayer::ModalLayer(QWidget* parent)
    : QWidget(parent) {
    connect(qApp, &QApplication::focusChanged, this, [this](QWidget*, QWidget* now) { onFocusChanged(now); });
}

QList<QWidget*> ModalLayer::focusableControls() const {
    QList<QWidget*> controls;
    // The focus chain of the window, from this layer on, holds its descendants in Tab order.
    QWidget* w = nextInFocusChain();
    for (int guard = 0; w && w != this && guard < 10000; w = w->nextInFocusChain(), ++guard) {
        if (!isAncestorOf(w))
            continue;
        if ((w->focusPolicy() & Qt::TabFocus) && w->isVisibleTo(this) && w->isEnabled() && !w->focusProxy())
            controls << w;
    }
    return controls;
}

QWidget* ModalLayer::initialFocus() const {
    const QList<QWidget*> controls = focusableControls();
    return controls.isEmpty() ? nullptr : controls.first();
}

void ModalLayer::dismiss() {
    hide();
}

bool ModalLayer::focusNextPrevChild(bool next) {
    const QList<QWidget*> controls = focusableControls();
    if (controls.isEmpty())
        return true; // nothing to move to; the focus stays in the layer
    QWidget* focus = QApplication::focusWidget();
    qsizetype at = controls.indexOf(focus);
    if (at < 0)
        at = next ? -1 : 0;
    const qsizetype to = (at + (next ? 1 : -1) + controls.size()) % controls.size();
    controls.at(to)->setFocus(next ? Qt::TabFocusReason : Qt::BacktabFocusReason);
    return true;
}

void ModalLayer::keyPressEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_Escape && (event->modifiers() & ~Qt::KeypadModifier) == Qt::NoModifier) {
        dismiss();
        event->accept();
        return;
    }
    QWidget::keyPressEvent(event);
}

void ModalLayer::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // The window's focus widget, also while the window is not active (shown from the tray).
    QWidget* focus = window()->focusWidget();
    if (!focus || !isAncestorOf(focus)) {
        m_returnTo = focus;
        if (QWidget* first = initialFocus())
            first->setFocus(Qt::PopupFocusReason);
        else
            setFocus(Qt::PopupFocusReason);
    }
}

void ModalLayer::hideEvent(QHideEvent* event) {
    QWidget::hideEvent(event);
    if (!isHidden())
        return; // hidden with its window or page, not closed
    QWidget* focus = window()->focusWidget();
    const bool focusWasInside = !focus || focus == this || isAncestorOf(focus);
    QWidget* back = m_returnTo;
    m_returnTo = nullptr;
    m_lastInside = nullptr;
    if (focusWasInside) {
        if (back && back->isVisible() && back->isEnabled())
            back->setFocus(Qt::PopupFocusReason);
        else if (focus && focus != this && isAncestorOf(focus))
            focus->clearFocus(); // never left on a hidden control, where keys would go nowhere
    }
    emit closed();
}

namespace {

const char* const ClosesOnEscape = "mirevaClosesOnEscape";

// The open layer that holds w, if any.
const ModalLayer* layerOf(const QWidget* w) {
    for (; w; w = w->parentWidget())
        if (const auto* layer = qobject_cast<const ModalLayer*>(w); layer && layer->isVisible())
            return layer;
    return nullptr;
}

// Whether a is painted over b: a inside b, or a's branch raised above b's under their
// nearest common ancestor (a parent's children are listed bottom to top).
bool isAbove(const QWidget* a, const QWidget* b) {
    if (b->isAncestorOf(a))
        return true;
    if (a->isAncestorOf(b))
        return false;
    for (const QWidget* aSide = a; aSide->parentWidget(); aSide = aSide->parentWidget()) {
        const QWidget* common = aSide->parentWidget();
        if (!common->isAncestorOf(b))
            continue;
        const QWidget* bSide = b;
        while (bSide->parentWidget() != common)
            bSide = bSide->parentWidget();
        const QObjectList& order = common->children();
        return order.indexOf(aSide) > order.indexOf(bSide);
    }
    return false;
}

} // namespace

void ModalLayer::markClosesOnEscape(QWidget* panel) {
    panel->setProperty(ClosesOnEscape, true);
}

bool ModalLayer::closesOnEscapeAround(const QWidget* w) {
    for (; w && !w->isWindow(); w = w->parentWidget()) {
        if (!w->isVisible())
            continue;
        if (qobject_cast<const ModalLayer*>(w) || w->property(ClosesOnEscape).toBool())
            return true;
    }
    return false;
}

void ModalLayer::onFocusChanged(QWidget* now) {
    if (!isVisible() || m_pulling)
        return;
    if (now && (now == this || isAncestorOf(now))) {
        m_lastInside = now;
        return;
    }
    // Focus that falls to nothing or to the page behind comes back in. Another window (a
    // pop-up, a message box) may take it, and so may an open layer over this one.
    if (now && now->window() != window())
        return;
    if (const ModalLayer* other = now ? layerOf(now) : nullptr; other && isAbove(other, this))
        return;
    m_pulling = true;
    const QScopeGuard done([this] { m_pulling = false; });
    QWidget* back = m_lastInside && m_lastInside->isVisible() ? m_lastInside.data() : initialFocus();
    if (back)
        back->setFocus(Qt::OtherFocusReason);
    else
        setFocus(Qt::OtherFocusReason);
}

} // namespace mireva
