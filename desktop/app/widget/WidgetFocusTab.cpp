/*
 * Wraps a compact FocusView that fills the tab with no margins. Focus given to the tab passes to
 * the view through the focus proxy.
 */
#include "WidgetFocusTab.h"

#include "focus/FocusView.h"

#include <QVBoxLayout>

namespace mireva {

WidgetFocusTab::WidgetFocusTab(FocusStore& focus, Session& session, Clock* clock, Appearance& appearance,
                               QWidget* parent)
    : QWidget(parent)
    , m_view(new FocusView(focus, session, clock, appearance, FocusView::Form::Compact, this)) {
    setObjectName(QStringLiteral("widgetFocusTab"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->addWidget(m_view);
    setFocusProxy(m_view);
}

} // namespace mireva
