#include "TasksPage.h"

#include "TaskListView.h"
#include "ui/ComingSoonView.h"

#include <QHBoxLayout>
#include <QLineEdit>

namespace mireva {

TasksPage::TasksPage(TodoStore& todos, Session& session, const SettingsStore& settings, Today& today,
                     Clock* clock, Host* host, Appearance& appearance, QWidget* parent)
    : ModePage(parent) {
    setObjectName(QStringLiteral("todoView"));
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);
    m_taskList = new TaskListView(todos, session, settings, today, clock, host, appearance, this);
    connect(m_taskList, &TaskListView::addMemberRequested, this, &TasksPage::addMemberRequested);
    row->addWidget(m_taskList, 3);
    auto* detail =
        new ComingSoonView(QStringLiteral("info"), QStringLiteral("任务详情面板（待构建）"),
                           QStringLiteral("在这里编辑所选任务的内容、日期、优先级、标签、倒计时与短信提醒。"
                                          "此版本尚未提供该面板。"),
                           appearance, this);
    detail->setObjectName(QStringLiteral("taskDetailPlaceholder"));
    detail->setMinimumWidth(300);
    row->addWidget(detail, 2);
}

bool TasksPage::focusNewItem() {
    m_taskList->addField()->setFocus(Qt::ShortcutFocusReason);
    return true;
}

} // namespace mireva
