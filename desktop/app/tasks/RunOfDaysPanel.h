#pragma once

#include <QDate>
#include <QFrame>
#include <QString>

class QDateEdit;
class QPushButton;

namespace mireva {

// What the run-of-days panel's confirm button offers for the task text and the two days.
struct RunOfDaysPlan {
    QString label;
    bool enabled = false;

    friend bool operator==(const RunOfDaysPlan&, const RunOfDaysPlan&) = default;
};

// The plan for text from start to end (both days included).
RunOfDaysPlan planRunOfDays(const QString& text, QDate start, QDate end);

// The panel under the task entry that adds one task for each day of a run: a start and an
// end day (today and tomorrow at first) and the confirm button. Escape inside it asks to
// close it.
class RunOfDaysPanel : public QFrame {
    Q_OBJECT
public:
    explicit RunOfDaysPanel(QDate today, QWidget* parent = nullptr);

    // The task entry's text, which the plan depends on.
    void setText(const QString& text);
    RunOfDaysPlan plan() const { return m_plan; }

    // A new day began: days still at their first values (the old today and tomorrow) move
    // on with it; days the user chose stay.
    void setToday(QDate today);

    QDateEdit* startEdit() const { return m_start; }
    QDateEdit* endEdit() const { return m_end; }
    QPushButton* confirmButton() const { return m_confirm; }

signals:
    // The confirm button with an enabled plan: the days as YYYY-MM-DD.
    void confirmed(const QString& startDay, const QString& endDay);
    void closeRequested();

protected:
    void keyPressEvent(QKeyEvent* event) override;

private:
    void updatePlan();

    QDate m_today;
    QString m_text;
    RunOfDaysPlan m_plan;
    QDateEdit* m_start;
    QDateEdit* m_end;
    QPushButton* m_confirm;
};

} // namespace mireva
