#pragma once

#include <QDate>
#include <QLocale>

#include <functional>

class QCalendarWidget;
class QDateEdit;
class QToolButton;

namespace mireva {

class CalendarMenu;

// The locale of the program's own date widgets (calendar pop-ups, date fields): Chinese,
// as the rest of the interface, whatever the system's locale.
QLocale interfaceLocale();

// A calendar in the interface's locale, weeks from Monday.
void prepareCalendar(QCalendarWidget* calendar);

// Gives button a drop-down calendar (a CalendarMenu going to chosen), which the button owns.
CalendarMenu* attachCalendarMenu(QToolButton* button, std::function<void(QDate)> chosen);

// A date field in the interface's locale that takes a whole date typed over it: with all
// of its text selected, typing starts in its first part (Qt would refuse every digit of
// the year and keep the old one), and a separator typed where the field already moved on
// by itself is not taken as a step to the part after. Its pop-up calendar, made at the
// first press or key, is a prepared one.
void prepareDateEdit(QDateEdit* edit);

} // namespace mireva
