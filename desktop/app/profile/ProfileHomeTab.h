#pragma once

#include "ProfileStatistics.h"

#include <QPointer>
#include <QWidget>

class QLabel;
class QLineEdit;
class QToolButton;

namespace mireva {

class Appearance;
class Clock;
class CompletionChart;
class FocusChart;
class FocusStore;
class Session;
class Spinner;
class StatisticsChartPlugin;
class TodoStore;

// The profile centre's own tab: the profile card with the nickname editor and the SMS
// phone, the three figures, the range switch and the two charts. The figures follow the
// tasks and the range; the focus chart follows the focus history and the day. The charts
// come from the charts plugin; without it the tab shows the figures alone.
class ProfileHomeTab : public QWidget {
    Q_OBJECT
public:
    // Everything given outlives the tab.
    ProfileHomeTab(Session& session, TodoStore& todos, FocusStore& focus, Clock* clock,
                   Appearance& appearance, StatisticsChartPlugin& charts, QWidget* parent = nullptr);

    StatsRange range() const { return m_range; }
    void setRange(StatsRange range);
    RangeFigures figures() const { return m_figures; }
    // Back to how a fresh opening shows it: range "all", no editing, no error.
    void reset();

    bool isEditingNickname() const { return m_editing; }
    bool isNicknameBusy() const { return m_nicknameBusy; }
    QString nicknameError() const;
    void startNicknameEdit();
    void saveNickname();
    void cancelNicknameEdit();
    // The answer to nicknameChangeRequested: an empty error is success.
    void finishNickname(const QString& error);

    QLabel* nicknameLabel() const { return m_nickname; }
    QToolButton* nicknameButton() const { return m_editNickname; }
    QLineEdit* nicknameField() const { return m_nicknameField; }
    QToolButton* nicknameConfirm() const { return m_confirmNickname; }
    QToolButton* nicknameCancel() const { return m_cancelNickname; }
    QLabel* smsPhoneLabel() const { return m_smsPhone; }
    QToolButton* smsPhoneButton() const { return m_editPhone; }
    QLabel* totalFigure() const { return m_total; }
    QLabel* completedFigure() const { return m_completed; }
    QLabel* focusFigure() const { return m_focusMinutes; }
    QToolButton* rangeButton(StatsRange range) const;
    // Null without the charts plugin.
    CompletionChart* completionChart() const { return m_ring; }
    FocusChart* focusChart() const { return m_bars; }

signals:
    void nicknameChangeRequested(const QString& nickname);
    void phoneDialogRequested();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    void showUser();
    void showFigures(); // reads the tasks again
    void showRange();   // the chosen range of what was read
    void showFocus();
    void showEditing();
    void restyle();

    Session& m_session;
    TodoStore& m_todos;
    FocusStore& m_focus;
    Clock* m_clock;
    Appearance& m_appearance;

    QLabel* m_avatar;
    QLabel* m_nickname;
    QToolButton* m_editNickname;
    QLineEdit* m_nicknameField;
    QToolButton* m_confirmNickname;
    QToolButton* m_cancelNickname;
    Spinner* m_nicknameSpinner;
    QLabel* m_nicknameError;
    QLabel* m_phoneIcon;
    QLabel* m_smsPhone;
    QToolButton* m_editPhone;
    QLabel* m_cloudIcon;
    QLabel* m_total;
    QLabel* m_completed;
    QLabel* m_focusMinutes;
    QList<QToolButton*> m_rangeButtons;
    CompletionChart* m_ring = nullptr;
    FocusChart* m_bars = nullptr;

    StatsRange m_range = StatsRange::All;
    RangeFigures m_figures;
    ProfileFigures m_allRanges; // of the task list as last read
    bool m_editing = false;
    bool m_nicknameBusy = false;
};

} // namespace mireva
