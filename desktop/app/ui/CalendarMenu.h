#pragma once

#include <QDate>
#include <QMenu>

#include <functional>

class QCalendarWidget;

namespace mireva {

// A button's drop-down calendar (in the interface's locale, without grid and week numbers). A
// day clicked, or chosen with Enter, closes it and goes to chosen; closing it otherwise chooses
// nothing. The calendar is built the first time the menu opens: a page with such a button pays
// for none until then.
class CalendarMenu : public QMenu {
    Q_OBJECT
public:
    explicit CalendarMenu(std::function<void(QDate)> chosen, QWidget* parent = nullptr);

    // The calendar, built now if the menu has not opened yet; the menu owns it.
    QCalendarWidget* calendar();
    // The day shown selected, now or once the calendar is built.
    void setSelectedDate(QDate date);

private:
    std::function<void(QDate)> m_chosen;
    QCalendarWidget* m_calendar = nullptr;
    QDate m_selected;
};

} // namespace mireva
