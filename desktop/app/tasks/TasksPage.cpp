#include "TasksPage.h"

#include "SmsReminders.h"
#include "TaskDetailPanel.h"
#include "TaskListView.h"
#include "TodoStore.h"

#include <QHBoxLayout>
#include <QLineEdit>

namespace mireva {

TasksPage::TasksPage(TodoStore& todos, Session& session, const SettingsStore& settings, Today& today,
                     Clock* clock, Host* host, Appearance& appearance, AppStore& app, ServiceClient& service,
                     QWidget* parent)
    : ModePage(parent)
    , m_todos(todos)
    , m_session(session)
    , m_app(app)
    , m_clock(clock)
    , m_appearance(appearance) {
    setObjectName(QStringLiteral("todoView"));
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);
    m_taskList = new TaskListView(todos, session, settings, today, clock, host, appearance, this);
    connect(m_taskList, &TaskListView::addMemberRequested, this, &TasksPage::addMemberRequested);
    row->addWidget(m_taskList, 1);
    m_sms = new SmsReminders(todos, service, session, this);
    // The detail panel is built the first time a task is selected; it opens itself then.
    connect(&todos, &TodoStore::changed, this, [this] {
        // The !m_detail check means the panel is built at most once; later selection changes do
        // not reach this page.
        if (!m_detail && m_todos.selectedTodoId())
            buildDetailPanel();
    });
    if (todos.selectedTodoId())
        buildDetailPanel();
}

void TasksPage::buildDetailPanel() {
    // The panel gets the page as parent but is not added to the row layout here.
    m_detail = new TaskDetailPanel(m_todos, *m_sms, m_session, m_app, m_clock, m_appearance, this);
}

bool TasksPage::focusNewItem() {
    // Always reports success, without checking whether the entry field actually took the focus.
    m_taskList->addField()->setFocus(Qt::ShortcutFocusReason);
    return true;
}

} // namespace mireva
