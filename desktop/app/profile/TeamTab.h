#pragma once

#include "core/Clock.h"
#include "team/TeamMember.h"

#include <QWidget>

#include <functional>

class QLabel;
class QLineEdit;
class QPushButton;
class QScrollArea;
class QToolButton;
class QVBoxLayout;

namespace mireva {

class Appearance;
class Session;
class TeamStore;

// The profile centre's collaboration tab: the own code with its time left, binding a
// collaborator by phone and code, and the members with search and unbinding.
class TeamTab : public QWidget {
    Q_OBJECT
public:
    static constexpr int SuccessMs = 3000;

    // Everything given outlives the tab.
    TeamTab(Session& session, TeamStore& team, Clock* clock, Appearance& appearance,
            QWidget* parent = nullptr);

    // Asks before unbinding; the default asks with a message box. Tests answer themselves.
    void setConfirm(std::function<bool(const QString& question)> confirm) { m_confirm = std::move(confirm); }
    // Back to a fresh opening: empty fields, no lines, no search.
    void reset();

    void refreshCode();
    void bind();
    void unbind(const TeamMember& member);

    int secondsLeft() const { return m_secondsLeft; }
    QLabel* codeLabel() const { return m_code; }
    QLabel* codeHint() const { return m_hint; }
    QToolButton* refreshButton() const { return m_refresh; }
    QLineEdit* phoneField() const { return m_phone; }
    QLineEdit* codeField() const { return m_codeField; }
    QPushButton* bindButton() const { return m_bind; }
    QLabel* errorLine() const { return m_error; }
    QLabel* successLine() const { return m_success; }
    QLabel* membersHeading() const { return m_heading; }
    QLineEdit* searchField() const { return m_search; }
    // The members the list shows now, in order.
    const QList<TeamMember>& shownMembers() const { return m_shown; }
    QWidget* memberRow(const QString& idText) const;
    QLabel* emptyLine() const { return m_empty; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    void showCode();
    void showMembers();
    void showLoading();
    void restyle();

    Session& m_session;
    TeamStore& m_team;
    Clock* m_clock;
    Appearance& m_appearance;
    std::function<bool(const QString&)> m_confirm;

    QToolButton* m_refresh;
    QLabel* m_hint;
    QLabel* m_code;
    QLineEdit* m_phone;
    QLineEdit* m_codeField;
    QPushButton* m_bind;
    QLabel* m_error;
    QLabel* m_success;
    QLabel* m_heading;
    QLineEdit* m_search;
    QScrollArea* m_scroll;
    QWidget* m_list;
    QVBoxLayout* m_rows;
    QLabel* m_empty;
    QList<TeamMember> m_shown;
    QList<QWidget*> m_rowWidgets;

    int m_secondsLeft = 0;
    Clock::TimerId m_tick = Clock::NoTimer;
    Clock::TimerId m_successTimer = Clock::NoTimer;
};

} // namespace mireva
