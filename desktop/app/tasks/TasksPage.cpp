#include "TasksPage.h"

#include "SmsReminders.h"
#include "TaskDetailPanel.h"
#include "TaskListView.h"

#include <QHBoxLayout>
#include <QLineEdit>

namespace mireva {

TasksPage::TasksPage(TodoStore& todos, Session& session, const SettingsStore& settings, Today& today,
                     Clock* clock, Host* host, Appearance& appearance, AppStore& app, ServiceClient& service,
                     QWidget* parent)
    : ModePage(parent) {
    setObjectName(QStringLiteral("todoView"));
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);
    m_taskList = new TaskListView(todos, session, settings, today, clock, host, appearance, this);
    connect(m_taskList, &TaskListView::addMemberRequested, this, &TasksPage::addMemberRequested);
    row->addWidget(m_taskList, 1);
    auto* sms = new SmsReminders(todos, service, session, this);
    m_detail = new TaskDetailPanel(todos, *sms, session, app, clock, appearance, this);
}

bool TasksPage::focusNewItem() {
    m_taskList->addField()->setFocus(Qt::ShortcutFocusReason);
    return true;
}

} // namespace mireva
