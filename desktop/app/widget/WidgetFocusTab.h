#pragma once

#include <QWidget>

namespace mireva {

class Appearance;
class Clock;
class FocusStore;
class FocusView;
class Session;

// The widget's focus tab: the focus view in its compact form. It shows the timer the main
// window counts; it never counts itself.
class WidgetFocusTab : public QWidget {
    Q_OBJECT
public:
    // Everything given outlives the tab.
    WidgetFocusTab(FocusStore& focus, Session& session, Clock* clock, Appearance& appearance,
                   QWidget* parent = nullptr);

    FocusView* view() const { return m_view; }

private:
    FocusView* m_view;
};

} // namespace mireva
