#include "DateFields.h"

#include "CalendarMenu.h"

#include <QCalendarWidget>
#include <QCoreApplication>
#include <QDateEdit>
#include <QKeyEvent>
#include <QLineEdit>
#include <QToolButton>

namespace mireva {

namespace {

class DateTyping final : public QObject {
public:
    explicit DateTyping(QDateEdit* edit)
        : QObject(edit)
        , m_edit(edit) {}

protected:
    bool eventFilter(QObject*, QEvent* event) override {
        if (m_forwarding)
            return false;
        // The pop-up calendar is large (a calendar widget with its icons), so it is made
        // when a press or a key could first open it, not with the field.
        if (!m_calendarReady &&
            (event->type() == QEvent::MouseButtonPress || event->type() == QEvent::KeyPress)) {
            m_calendarReady = true;
            if (QCalendarWidget* calendar = m_edit->calendarWidget())
                prepareCalendar(calendar);
        }
        if (event->type() == QEvent::FocusOut)
            m_movedOn = false;
        if (event->type() != QEvent::KeyPress)
            return false;
        const auto* key = static_cast<QKeyEvent*>(event);
        const QString text = key->text();
        const bool printable = !text.isEmpty() && text.at(0).isPrint() &&
                               !(key->modifiers() & (Qt::ControlModifier | Qt::AltModifier));
        if (!printable) {
            m_movedOn = false;
            return false;
        }
        if (!text.at(0).isDigit()) {
            // The part before filled up and the field moved on: the separator is done.
            const bool swallow = m_movedOn;
            m_movedOn = false;
            return swallow;
        }
        if (const QLineEdit* line = m_edit->findChild<QLineEdit*>();
            line && line->hasSelectedText() && line->selectedText() == line->text())
            m_edit->setSelectedSection(m_edit->sectionAt(0));
        const QDateTimeEdit::Section from = m_edit->currentSection();
        // Typed now, to see whether the field moves on by itself.
        m_forwarding = true;
        QCoreApplication::sendEvent(m_edit, event);
        m_forwarding = false;
        m_movedOn = m_edit->currentSection() != from;
        return true;
    }

private:
    QDateEdit* m_edit;
    bool m_calendarReady = false;
    bool m_movedOn = false;
    bool m_forwarding = false;
};

} // namespace

QLocale interfaceLocale() {
    return QLocale(QLocale::Chinese, QLocale::SimplifiedChineseScript, QLocale::China);
}

void prepareCalendar(QCalendarWidget* calendar) {
    calendar->setLocale(interfaceLocale());
    calendar->setFirstDayOfWeek(Qt::Monday);
}

void prepareDateEdit(QDateEdit* edit) {
    edit->setLocale(interfaceLocale());
    edit->installEventFilter(new DateTyping(edit));
}

CalendarMenu* attachCalendarMenu(QToolButton* button, std::function<void(QDate)> chosen) {
    auto* menu = new CalendarMenu(std::move(chosen), button);
    button->setMenu(menu);
    return menu;
}

} // namespace mireva
