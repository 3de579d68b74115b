/*
 * Shows the selected task in a drawer that slides in from the right over a dimmed backdrop. It has
 * editors for the task's text, countdown, SMS reminder, day, priority and tags. onStoreChanged
 * opens, refreshes or closes the panel from the store's selected id. refresh copies the task into
 * the fields while m_updating is set, so their change handlers do not write back. Each edit first
 * asks the session for a sign-in, then calls the store. SMS calls go through SmsReminders and show
 * failures in a timed error strip. Clock timers drive the slide and the bounce of the chosen
 * priority icon.
 */
#include "TaskDetailPanel.h"

#include "Priority.h"
#include "SmsReminders.h"
#include "TaskCountdown.h"
#include "TaskTimerControl.h"
#include "TodoStore.h"
#include "account/Session.h"
#include "core/AppStore.h"
#include "ui/Appearance.h"
#include "ui/DateFields.h"
#include "ui/DelayedToolTip.h"
#include "ui/ToggleSwitch.h"

#include <QCalendarWidget>
#include <QDateEdit>
#include <QDateTimeEdit>
#include <QEasingCurve>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPainter>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QStyle>
#include <QToolButton>
#include <QVBoxLayout>

#include <QCoroTask>

#include <cmath>
#include <numbers>

namespace mireva {

namespace {
// The one format for m_reminderTime, the SMS field and the derived time: local date and time to
// the minute, no seconds.
const QString DateTimeText = QStringLiteral("yyyy-MM-ddTHH:mm");
// The date fields have no empty state of their own: their minimum stands for "none".
const QDate NoDate(1900, 1, 1);
// The SMS field's minimum. At this value the field shows its special text, and the handler clears
// m_reminderTime.
const QDateTime NoDateTime(NoDate, QTime(0, 0));
// Smaller offsets are not turned into a time: derivedReminderTime then proposes 9:00 today.
constexpr qint64 PointInTime = 1'000'000'000'000; // a reminder_offset from here on is a moment

// One countdown shortcut. Its seconds are both the timer length and part of the button's object
// name, which restyle uses to colour each button.
struct Preset {
    int seconds;
    QString label;
    QString tip;
    QColor color;
};
// Built once; the list order is the order of the buttons.
const QList<Preset>& presets() {
    static const QList<Preset> list{
        {300, QStringLiteral("5 分钟"), QStringLiteral("快速任务"), QColor("#16a34a")},
        {1500, QStringLiteral("25 分钟"), QStringLiteral("番茄工作法"), QColor("#2563eb")},
        {3600, QStringLiteral("1 小时"), QStringLiteral("深度专注"), QColor("#9333ea")},
    };
    return list;
}

// Any other value, "none" included, gets the same "minus" glyph.
QString priorityIcon(const QString& level) {
    if (level == QLatin1String("high"))
        return QStringLiteral("arrow-up");
    if (level == QLatin1String("medium"))
        return QStringLiteral("arrow-right");
    if (level == QLatin1String("low"))
        return QStringLiteral("arrow-down");
    return QStringLiteral("minus");
}

QString dayText(QDate d) {
    return d.toString(QStringLiteral("yyyy-MM-dd"));
}
} // namespace

// Builds every section hidden, connects to the store, the session and the appearance, and watches
// the parent's resizes. It ends with onStoreChanged, so a task already selected opens at once.
TaskDetailPanel::TaskDetailPanel(TodoStore& todos, SmsReminders& sms, Session& session, AppStore& app,
                                 Clock* clock, Appearance& appearance, QWidget* parent)
    : QWidget(parent)
    , m_todos(todos)
    , m_sms(sms)
    , m_session(session)
    , m_app(app)
    , m_clock(clock)
    , m_appearance(appearance) {
    setObjectName(QStringLiteral("taskDetailPanel"));
    setAccessibleName(QStringLiteral("事项详情"));
    // Stays hidden until open finds a selected task.
    hide();

    m_drawer = new QFrame(this);
    m_drawer->setObjectName(QStringLiteral("taskDetailDrawer"));
    auto* column = new QVBoxLayout(m_drawer);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    // Header.
    auto* header = new QWidget(m_drawer);
    header->setObjectName(QStringLiteral("detailHeader"));
    auto* headerRow = new QHBoxLayout(header);
    headerRow->setContentsMargins(24, 18, 16, 14);
    auto* titles = new QVBoxLayout;
    titles->setSpacing(2);
    m_title = new QLabel(QStringLiteral("事项详情"), header);
    m_title->setObjectName(QStringLiteral("detailTitle"));
    m_created = new QLabel(header);
    m_created->setObjectName(QStringLiteral("detailCreated"));
    titles->addWidget(m_title);
    titles->addWidget(m_created);
    headerRow->addLayout(titles, 1);
    m_close = new QToolButton(header);
    m_close->setObjectName(QStringLiteral("detailClose"));
    m_close->setToolTip(QStringLiteral("关闭面板"));
    m_close->setAccessibleName(QStringLiteral("关闭面板"));
    m_close->setIconSize(QSize(18, 18));
    m_close->setCursor(Qt::PointingHandCursor);
    DelayedToolTip::attach(m_close, clock, 300, DelayedToolTip::Side::Below);
    // Closing only clears the store's selection; the hiding is left to onStoreChanged, which
    // closes when nothing is selected.
    connect(m_close, &QToolButton::clicked, this, [this] { m_todos.selectTodo(std::nullopt); });
    headerRow->addWidget(m_close, 0, Qt::AlignTop);
    column->addWidget(header);

    m_error = new QLabel(m_drawer);
    m_error->setObjectName(QStringLiteral("detailError"));
    m_error->setWordWrap(true);
    m_error->setAccessibleName(QStringLiteral("错误提示"));
    m_error->hide();
    column->addWidget(m_error);

    m_scroll = new QScrollArea(m_drawer);
    m_scroll->setObjectName(QStringLiteral("detailScroll"));
    m_scroll->setWidgetResizable(true);
    m_scroll->setFrameShape(QFrame::NoFrame);
    m_scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    auto* body = new QWidget(m_scroll);
    body->setObjectName(QStringLiteral("detailBody"));
    auto* content = new QVBoxLayout(body);
    content->setContentsMargins(24, 8, 24, 24);
    content->setSpacing(22);
    m_scroll->setWidget(body);
    column->addWidget(m_scroll, 1);

    // Text.
    m_text = new QPlainTextEdit(body);
    m_text->setObjectName(QStringLiteral("detailText"));
    m_text->setAccessibleName(QStringLiteral("任务内容"));
    m_text->setPlaceholderText(QStringLiteral("尽情写下需要做的事情..."));
    m_text->setFrameShape(QFrame::NoFrame);
    m_text->setTabChangesFocus(true);
    m_text->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_text->setWordWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    m_text->setMinimumHeight(90);
    m_text->setMaximumHeight(160);
    QFont big = m_text->font();
    big.setPointSizeF(15);
    m_text->setFont(big);
    // Each edit is written to the store. m_updating keeps programmatic text changes from being
    // written back, and without a task there is nothing to write.
    connect(m_text, &QPlainTextEdit::textChanged, this, [this] {
        if (m_updating || !m_taskId)
            return;
        const QString text = m_text->toPlainText();
        if (!m_session.requireLogin()) {
            // Refused: the field shows the task's text again.
            if (const std::optional<Todo> todo = shownTodo()) {
                // The restore sets the text again, so the guard keeps this handler from running
                // for it.
                m_updating = true;
                m_text->setPlainText(todo->text());
                m_updating = false;
            }
            return;
        }
        // Written on every change, not on leaving the field; refresh leaves a focused field alone,
        // so typing is not overwritten.
        m_todos.updateTodoText(*m_taskId, text);
    });
    content->addWidget(m_text);

    // 1. Countdown.
    QWidget* timerSection =
        section(QStringLiteral("focus"), QStringLiteral("倒计时"), nullptr, QStringLiteral("设置任务时限"));
    // The Full form of the countdown control; open and close give it the task id to show.
    m_timer =
        new TaskTimerControl(todos, clock, appearance, TaskTimerControl::Form::Full, QString(), timerSection);
    timerSection->layout()->addWidget(m_timer);
    m_presetRow = new QWidget(timerSection);
    auto* presetRow = new QHBoxLayout(m_presetRow);
    presetRow->setContentsMargins(0, 0, 0, 0);
    presetRow->setSpacing(8);
    for (const Preset& preset : presets()) {
        auto* b = new QPushButton(preset.label, m_presetRow);
        // For example "preset300", which the stylesheet built in restyle addresses.
        b->setObjectName(QStringLiteral("preset%1").arg(preset.seconds));
        b->setToolTip(preset.tip);
        b->setAccessibleName(QStringLiteral("倒计时 %1").arg(preset.label));
        b->setAccessibleDescription(preset.tip);
        b->setCursor(Qt::PointingHandCursor);
        b->setProperty("presetColor", preset.color);
        DelayedToolTip::attach(b, clock, 300, DelayedToolTip::Side::Above);
        // Copied out, so the lambda does not capture a reference into the static list.
        const int seconds = preset.seconds;
        connect(b, &QPushButton::clicked, this, [this, seconds] {
            if (m_taskId && m_session.requireLogin())
                m_todos.setTodoTimer(*m_taskId, seconds);
        });
        presetRow->addWidget(b, 1);
        m_presets.insert(preset.seconds, b);
    }
    m_customMinutes = new QLineEdit(m_presetRow);
    m_customMinutes->setObjectName(QStringLiteral("customMinutes"));
    m_customMinutes->setPlaceholderText(QStringLiteral("自定义(分)"));
    m_customMinutes->setAccessibleName(QStringLiteral("自定义倒计时分钟数"));
    // Only a hint to input methods; parseMinutes copes with any text.
    m_customMinutes->setInputMethodHints(Qt::ImhDigitsOnly);
    m_customMinutes->setFixedWidth(92);
    connect(m_customMinutes, &QLineEdit::returnPressed, this, &TaskDetailPanel::submitCustomMinutes);
    presetRow->addWidget(m_customMinutes);
    timerSection->layout()->addWidget(m_presetRow);
    content->addWidget(timerSection);

    // 2. SMS reminder.
    QWidget* smsSection =
        section(QStringLiteral("message"), QStringLiteral("短信提醒"), &m_smsHint, QString());
    m_smsCard = new QFrame(smsSection);
    m_smsCard->setObjectName(QStringLiteral("smsCard"));
    auto* cardRow = new QHBoxLayout(m_smsCard);
    cardRow->setContentsMargins(12, 10, 12, 10);
    m_phoneIcon = new QLabel(m_smsCard);
    m_phoneIcon->setObjectName(QStringLiteral("smsPhoneIcon"));
    m_phoneIcon->setFixedSize(34, 34);
    m_phoneIcon->setAlignment(Qt::AlignCenter);
    cardRow->addWidget(m_phoneIcon);
    auto* smsTexts = new QVBoxLayout;
    smsTexts->setSpacing(0);
    auto* smsLine = new QLabel(QStringLiteral("开启短信通知"), m_smsCard);
    smsLine->setObjectName(QStringLiteral("smsLine"));
    auto* smsSmall = new QLabel(QStringLiteral("到期提醒及自定义时间"), m_smsCard);
    smsSmall->setObjectName(QStringLiteral("smsSmall"));
    smsTexts->addWidget(smsLine);
    smsTexts->addWidget(smsSmall);
    cardRow->addLayout(smsTexts, 1);
    m_smsSwitch = new ToggleSwitch(appearance, m_smsCard);
    m_smsSwitch->setObjectName(QStringLiteral("smsSwitch"));
    m_smsSwitch->setAccessibleName(QStringLiteral("短信提醒开关"));
    // pressSmsSwitch sets the switch back to the task's state, and the store's next change shows
    // the new one.
    connect(m_smsSwitch, &ToggleSwitch::clicked, this, &TaskDetailPanel::pressSmsSwitch);
    cardRow->addWidget(m_smsSwitch);
    smsSection->layout()->addWidget(m_smsCard);
    m_smsTimeRow = new QWidget(smsSection);
    auto* timeRow = new QHBoxLayout(m_smsTimeRow);
    timeRow->setContentsMargins(0, 0, 0, 0);
    auto* timeLabel = new QLabel(QStringLiteral("自定义具体提醒时间："), m_smsTimeRow);
    timeLabel->setObjectName(QStringLiteral("smsTimeLabel"));
    timeRow->addWidget(timeLabel);
    m_smsTime = new QDateTimeEdit(m_smsTimeRow);
    m_smsTime->setObjectName(QStringLiteral("smsTime"));
    m_smsTime->setAccessibleName(QStringLiteral("具体提醒时间"));
    m_smsTime->setDisplayFormat(QStringLiteral("yyyy-MM-dd HH:mm"));
    m_smsTime->setCalendarPopup(true);
    // With this minimum, the special value text stands in for "no time chosen".
    m_smsTime->setMinimumDateTime(NoDateTime);
    m_smsTime->setSpecialValueText(QStringLiteral("未选择时间"));
    m_smsTime->setLocale(interfaceLocale());
    if (QCalendarWidget* calendar = m_smsTime->calendarWidget())
        prepareCalendar(calendar);
    timeLabel->setBuddy(m_smsTime);
    // Only the local choice changes here; nothing is sent until confirm. restyle then updates the
    // confirm button, which stops showing "confirmed" once the time differs from the stored one.
    connect(m_smsTime, &QDateTimeEdit::dateTimeChanged, this, [this](const QDateTime& value) {
        if (m_updating)
            return;
        m_reminderTime = value == NoDateTime ? QString() : value.toString(DateTimeText);
        restyle();
    });
    timeRow->addWidget(m_smsTime, 1);
    m_smsConfirm = new QPushButton(m_smsTimeRow);
    m_smsConfirm->setObjectName(QStringLiteral("smsConfirm"));
    m_smsConfirm->setCursor(Qt::PointingHandCursor);
    connect(m_smsConfirm, &QPushButton::clicked, this, &TaskDetailPanel::confirmSmsTime);
    timeRow->addWidget(m_smsConfirm);
    smsSection->layout()->addWidget(m_smsTimeRow);
    content->addWidget(smsSection);

    // 3. Day.
    QWidget* dateSection =
        section(QStringLiteral("calendar"), QStringLiteral("日期"), nullptr, QStringLiteral("点击快速设置"));
    auto* dateRowWidget = new QWidget(dateSection);
    auto* dateRow = new QHBoxLayout(dateRowWidget);
    dateRow->setContentsMargins(0, 0, 0, 0);
    dateRow->setSpacing(8);
    m_today = new QPushButton(QStringLiteral("今天"), dateRowWidget);
    m_today->setObjectName(QStringLiteral("dateToday"));
    m_tomorrow = new QPushButton(QStringLiteral("明天"), dateRowWidget);
    m_tomorrow->setObjectName(QStringLiteral("dateTomorrow"));
    // Offset 0 is today and offset 1 is tomorrow. The day is computed from the clock at click
    // time, so the buttons stay right across midnight.
    for (int offset = 0; offset < 2; ++offset) {
        QPushButton* b = offset == 0 ? m_today : m_tomorrow;
        b->setCursor(Qt::PointingHandCursor);
        DelayedToolTip::attach(b, clock, 300, DelayedToolTip::Side::Above);
        connect(b, &QPushButton::clicked, this, [this, offset] {
            if (m_taskId && m_session.requireLogin())
                m_todos.setTodoDate(*m_taskId, dayText(m_clock->today().addDays(offset)));
        });
        dateRow->addWidget(b);
    }
    m_date = new QDateEdit(dateRowWidget);
    m_date->setObjectName(QStringLiteral("dateField"));
    m_date->setAccessibleName(QStringLiteral("任务日期"));
    m_date->setDisplayFormat(QStringLiteral("yyyy-MM-dd"));
    m_date->setCalendarPopup(true);
    m_date->setMinimumDate(NoDate);
    m_date->setSpecialValueText(QStringLiteral("年/月/日"));
    prepareDateEdit(m_date);
    // NoDate means no date. A value equal to the task's day is ignored, so refresh echoes are not
    // written. A refused sign-in refreshes the field back to the task's day.
    connect(m_date, &QDateEdit::dateChanged, this, [this](QDate date) {
        if (m_updating || !m_taskId)
            return;
        const std::optional<QString> day = date == NoDate ? std::nullopt : std::optional(dayText(date));
        const std::optional<Todo> todo = shownTodo();
        if (!todo || todo->dueDate() == day)
            return;
        if (m_session.requireLogin())
            m_todos.setTodoDate(*m_taskId, day);
        else if (todo)
            refresh(*todo);
    });
    dateRow->addWidget(m_date, 1);
    m_clearDate = new QPushButton(QStringLiteral("清除"), dateRowWidget);
    m_clearDate->setObjectName(QStringLiteral("dateClear"));
    m_clearDate->setToolTip(QStringLiteral("移除日期"));
    m_clearDate->setAccessibleName(QStringLiteral("清除日期"));
    m_clearDate->setAccessibleDescription(QStringLiteral("移除日期"));
    m_clearDate->setCursor(Qt::PointingHandCursor);
    DelayedToolTip::attach(m_clearDate, clock, 300, DelayedToolTip::Side::Above);
    connect(m_clearDate, &QPushButton::clicked, this, [this] {
        if (m_taskId && m_session.requireLogin())
            m_todos.setTodoDate(*m_taskId, std::nullopt);
    });
    dateRow->addWidget(m_clearDate);
    dateSection->layout()->addWidget(dateRowWidget);
    content->addWidget(dateSection);

    // 4. Priority.
    QWidget* prioritySection = section(QStringLiteral("alert"), QStringLiteral("优先级"), nullptr,
                                       QStringLiteral("设置任务紧急程度"));
    auto* priorityRowWidget = new QWidget(prioritySection);
    auto* priorityRow = new QHBoxLayout(priorityRowWidget);
    priorityRow->setContentsMargins(0, 0, 0, 0);
    priorityRow->setSpacing(6);
    // One checkable button per level. Which one is checked is set by refresh from the task, not by
    // the click.
    for (const PriorityLevel& level : priorityLevels()) {
        auto* b = new QPushButton(level.label, priorityRowWidget);
        const QString key = level.key;
        b->setObjectName(QStringLiteral("priority-") + key);
        b->setToolTip(level.description);
        b->setAccessibleName(QStringLiteral("优先级 ") + level.label);
        b->setAccessibleDescription(level.description);
        b->setCheckable(true);
        b->setCursor(Qt::PointingHandCursor);
        // The icon is taller than the glyph, so lifting the glyph never clips it.
        b->setIconSize(QSize(16, 16 + 2 * BounceLift)); // room for the chosen one's bounce
        DelayedToolTip::attach(b, clock, 300, DelayedToolTip::Side::Above);
        // A click toggles the button's checked state itself. When nothing is written, refresh puts
        // the checks back to the task's priority.
        connect(b, &QPushButton::clicked, this, [this, key] {
            if (m_taskId && m_session.requireLogin())
                m_todos.setTodoPriority(*m_taskId, key);
            else if (const std::optional<Todo> todo = shownTodo())
                refresh(*todo);
        });
        priorityRow->addWidget(b, 1);
        // Looked up by key in refresh and drawPriorityIcons; iterating it follows key order, not
        // table order.
        m_priorities.insert(key, b);
    }
    prioritySection->layout()->addWidget(priorityRowWidget);
    content->addWidget(prioritySection);

    // 5. Tags.
    QWidget* tagSection = section(QStringLiteral("tag"), QStringLiteral("分类标签"), nullptr,
                                  QStringLiteral("输入后按 Enter 添加"));
    m_tagChips = new QWidget(tagSection);
    m_tagChips->setObjectName(QStringLiteral("tagChips"));
    m_tagGrid = new QGridLayout(m_tagChips);
    m_tagGrid->setContentsMargins(0, 0, 0, 0);
    m_tagGrid->setSpacing(6);
    // Chips fill columns 0 to 2, and the empty stretching column 3 pushes them to the left.
    m_tagGrid->setColumnStretch(3, 1); // three chips a row, kept to the left
    tagSection->layout()->addWidget(m_tagChips);
    m_tagField = new QLineEdit(tagSection);
    m_tagField->setObjectName(QStringLiteral("tagField"));
    m_tagField->setPlaceholderText(QStringLiteral("添加标签"));
    m_tagField->setAccessibleName(QStringLiteral("添加标签"));
    connect(m_tagField, &QLineEdit::returnPressed, this, &TaskDetailPanel::submitTag);
    tagSection->layout()->addWidget(m_tagField);
    content->addWidget(tagSection);
    content->addStretch(1);

    // The store drives opening, refreshing and closing. Session changes refresh the SMS usage hint
    // and switch, and appearance changes recolour everything.
    connect(&todos, &TodoStore::changed, this, &TaskDetailPanel::onStoreChanged);
    connect(&session, &Session::changed, this, [this] {
        if (const std::optional<Todo> todo = shownTodo())
            refresh(*todo);
    });
    connect(&appearance, &Appearance::changed, this, &TaskDetailPanel::restyle);
    // Lets eventFilter keep the panel covering the parent while it is open.
    if (parent)
        parent->installEventFilter(this);
    onStoreChanged();
}

// Builds one titled section in the scroll body: an icon label remembered for restyle, a title and
// a hint. When hint is given, it receives the hint label, so refresh can change that text later.
// The caller adds its controls to the returned box's column and adds the box to the content.
QWidget* TaskDetailPanel::section(const QString& icon, const QString& title, QLabel** hint,
                                  const QString& hintText) {
    auto* box = new QWidget(m_scroll->widget());
    box->setAccessibleName(title);
    auto* column = new QVBoxLayout(box);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(10);
    auto* head = new QHBoxLayout;
    head->setSpacing(8);
    auto* iconLabel = new QLabel(box);
    iconLabel->setProperty("iconName", icon);
    iconLabel->setFixedSize(18, 18);
    m_sectionIcons << iconLabel;
    head->addWidget(iconLabel);
    auto* titleLabel = new QLabel(title, box);
    titleLabel->setObjectName(QStringLiteral("sectionTitle"));
    head->addWidget(titleLabel);
    head->addStretch(1);
    auto* hintLabel = new QLabel(hintText, box);
    hintLabel->setObjectName(QStringLiteral("sectionHint"));
    head->addWidget(hintLabel);
    if (hint)
        *hint = hintLabel;
    column->addLayout(head);
    return box;
}

// Breakpoints on the window width, always capped by the panel's own width. A window 800 wide with
// 1000 available gives 420. A window 500 wide gives the full available width.
int TaskDetailPanel::drawerWidth(int windowWidth, int available) {
    int width = available;
    if (windowWidth >= 1024)
        width = 460;
    else if (windowWidth >= 768)
        width = 420;
    else if (windowWidth >= 640)
        width = 380;
    return qMin(width, available);
}

// m_slide runs from 0 to 1 and is eased by OutCubic. At 0 the drawer starts at the right edge,
// off-screen; at 1 it sits flush right. For example, width 1200, w 460 and m_slide 0.5 give ease
// 0.875, so 402.5 rounds to 403 and x is 797.
QRect TaskDetailPanel::drawerRect() const {
    const int w = drawerWidth(window()->width(), width());
    const QEasingCurve ease(QEasingCurve::OutCubic);
    const int x = width() - qRound(w * ease.valueForProgress(m_slide));
    return QRect(x, 0, w, height());
}

// update repaints the backdrop, whose opacity follows m_slide.
void TaskDetailPanel::placeDrawer() {
    m_drawer->setGeometry(drawerRect());
    update();
    emit drawerMoved();
}

// Progress comes from elapsed time, not from counting frames, so late ticks do not slow the slide.
// The timer stops once the slide reaches 1.
void TaskDetailPanel::slideStep() {
    m_slide = qBound(0.0, qreal(m_clock->nowMs() - m_slideStartMs) / SlideMs, 1.0);
    if (m_slide >= 1.0) {
        m_clock->stop(m_slideTimer);
        m_slideTimer = Clock::NoTimer;
    }
    placeDrawer();
}

std::optional<Todo> TaskDetailPanel::shownTodo() const {
    return m_taskId ? m_todos.todo(*m_taskId) : std::nullopt;
}

// Runs on every store change. It closes when nothing is selected or the selected task is gone. A
// received task also clears the selection. It opens for a different task and otherwise refreshes.
void TaskDetailPanel::onStoreChanged() {
    const std::optional<QString> selected = m_todos.selectedTodoId();
    const std::optional<Todo> todo = selected ? m_todos.todo(*selected) : std::nullopt;
    if (!todo) {
        close();
        return;
    }
    if (m_todos.isReceived(*todo)) {
        close();
        m_todos.selectTodo(std::nullopt);
        return;
    }
    if (m_taskId != todo->id())
        open(*todo);
    else
        refresh(*todo);
}

// Switching tasks while open replaces the fields without sliding again; the slide starts only from
// closed. The reminder time is reset before refresh, so refresh finds the offset already matching.
void TaskDetailPanel::open(const Todo& todo) {
    const bool wasOpen = m_taskId.has_value();
    m_taskId = todo.id();
    m_timer->setTaskId(todo.id());
    m_customMinutes->clear();
    m_tagField->clear();
    resetReminderTime(todo);
    m_updating = true;
    m_text->setPlainText(todo.text());
    m_updating = false;
    refresh(todo);
    if (!wasOpen) {
        // Covers the whole parent, so the backdrop can be painted and pressed.
        setGeometry(parentWidget() ? parentWidget()->rect() : rect());
        m_slide = 0;
        m_slideStartMs = m_clock->nowMs();
        // Drops any slide still running before starting a new one.
        m_clock->stop(m_slideTimer);
        m_slideTimer = m_clock->repeating(16, this, [this] { slideStep(); });
        placeDrawer();
        show();
        raise();
    }
}

// Clearing the shown offset makes reopening the same task derive its reminder time afresh.
void TaskDetailPanel::close() {
    if (!m_taskId)
        return;
    m_taskId.reset();
    m_shownReminderOffset.reset();
    m_timer->setTaskId(QString());
    m_clock->stop(m_slideTimer);
    m_slideTimer = Clock::NoTimer;
    hide();
}

// A stored moment is shown as that local time; any other or missing offset proposes 9:00 on the
// clock's today.
QString TaskDetailPanel::derivedReminderTime(const Todo& todo) const {
    const std::optional<qint64> offset = todo.reminderOffset();
    if (offset && *offset >= PointInTime)
        return QDateTime::fromMSecsSinceEpoch(*offset).toString(DateTimeText);
    return QDateTime(m_clock->today(), QTime(9, 0)).toString(DateTimeText);
}

// Remembers which offset the shown time came from; refresh compares against it.
void TaskDetailPanel::resetReminderTime(const Todo& todo) {
    m_shownReminderOffset = todo.reminderOffset();
    setReminderTime(derivedReminderTime(todo));
}

// Unparsable text shows the field's empty state, while m_reminderTime keeps the text, which
// confirmSmsTime then rejects.
void TaskDetailPanel::setReminderTime(const QString& localDateTime) {
    m_reminderTime = localDateTime;
    m_updating = true;
    const QDateTime value = QDateTime::fromString(localDateTime, DateTimeText);
    m_smsTime->setDateTime(value.isValid() ? value : NoDateTime);
    m_updating = false;
    restyle();
}

// Confirmed means the task has a stored offset and the field still shows the time derived from it.
// Any other pick turns the button back to "confirm".
bool TaskDetailPanel::isSmsTimeConfirmed() const {
    const std::optional<Todo> todo = shownTodo();
    return todo && todo->reminderOffset() && m_reminderTime == derivedReminderTime(*todo);
}

QString TaskDetailPanel::errorNotice() const {
    return m_error->isVisible() || !m_error->isHidden() ? m_error->text() : QString();
}

// Copies the task into every field under m_updating. The reminder time is reset only when the
// task's offset changed, so an unconfirmed pick survives other refreshes. restyle runs last, after
// the flag is cleared.
void TaskDetailPanel::refresh(const Todo& todo) {
    m_updating = true;
    if (todo.reminderOffset() != m_shownReminderOffset)
        resetReminderTime(todo);
    m_created->setText(
        QLocale::system().toString(QDateTime::fromMSecsSinceEpoch(todo.createdAt()), QLocale::ShortFormat));
    m_created->setAccessibleName(QStringLiteral("创建于 ") + m_created->text());
    // Never while the field is being typed into: the text there is the newest.
    if (m_text->toPlainText() != todo.text() && !m_text->hasFocus())
        m_text->setPlainText(todo.text());

    // The countdown control and the preset row replace each other: presets only when the task has
    // no countdown.
    const bool hasCountdown = todo.timerDuration().has_value();
    m_timer->setVisible(hasCountdown);
    m_presetRow->setVisible(!hasCountdown);

    const std::optional<UserProfile> profile = m_session.profile();
    // Shows used over quota, only when signed in with a loaded profile.
    m_smsHint->setText(m_session.isSignedIn() && profile
                           ? QStringLiteral("已用 %1/%2").arg(profile->smsUsed()).arg(profile->smsQuota())
                           : QString());
    m_smsSwitch->setChecked(todo.smsReminder());
    m_smsSwitch->setToolTip(todo.smsReminder() ? QStringLiteral("短信提醒已开启")
                                               : QStringLiteral("短信提醒已关闭"));
    m_smsTimeRow->setVisible(todo.smsReminder());

    const QDate today = m_clock->today();
    m_today->setToolTip(QStringLiteral("设置日期为今天 (%1)").arg(dayText(today)));
    m_tomorrow->setToolTip(QStringLiteral("设置日期为明天 (%1)").arg(dayText(today.addDays(1))));
    m_today->setAccessibleName(QStringLiteral("日期设为今天"));
    m_tomorrow->setAccessibleName(QStringLiteral("日期设为明天"));
    m_today->setAccessibleDescription(m_today->toolTip());
    m_tomorrow->setAccessibleDescription(m_tomorrow->toolTip());
    const std::optional<QString> due = todo.dueDate();
    // A dynamic property the stylesheet matches; restyle repolishes both buttons so the change
    // shows.
    m_today->setProperty("active", due == dayText(today));
    m_tomorrow->setProperty("active", due == dayText(today.addDays(1)));
    // An unparsable stored day shows as no date.
    const QDate dueDate = due ? QDate::fromString(*due, QStringLiteral("yyyy-MM-dd")) : QDate();
    m_date->setDate(dueDate.isValid() ? dueDate : NoDate);
    m_clearDate->setVisible(due.has_value());

    const QString level = todo.priority();
    for (auto it = m_priorities.cbegin(); it != m_priorities.cend(); ++it)
        it.value()->setChecked(it.key() == level);
    refreshTags(todo);
    m_updating = false;
    restyle();
}

// Rebuilds the chips only when the tag list changed, so refreshes from other edits leave them
// alone.
void TaskDetailPanel::refreshTags(const Todo& todo) {
    const QStringList tags = todo.tags();
    if (tags == m_shownTags)
        return;
    m_shownTags = tags;
    // Later: the press of a chip's own "×" may be what changed the tags.
    while (QLayoutItem* item = m_tagGrid->takeAt(0)) {
        if (QWidget* chip = item->widget()) {
            // Hidden now, because deleteLater removes the chip only on a later pass of the event
            // loop.
            chip->hide();
            chip->deleteLater();
        }
        delete item;
    }
    m_tagRemove.clear();
    const Palette& pal = m_appearance.palette();
    for (int i = 0; i < tags.size(); ++i) {
        const QString tag = tags.at(i);
        auto* chip = new QFrame(m_tagChips);
        chip->setObjectName(QStringLiteral("tagChip"));
        auto* row = new QHBoxLayout(chip);
        row->setContentsMargins(10, 2, 4, 2);
        row->setSpacing(2);
        auto* label = new QLabel(QStringLiteral("#") + tag, chip);
        row->addWidget(label);
        auto* remove = new QToolButton(chip);
        remove->setText(QStringLiteral("×"));
        remove->setToolTip(QStringLiteral("移除标签"));
        remove->setAccessibleName(QStringLiteral("移除标签 ") + tag);
        remove->setCursor(Qt::PointingHandCursor);
        remove->setAutoRaise(true);
        DelayedToolTip::attach(remove, m_clock, 300, DelayedToolTip::Side::Above);
        connect(remove, &QToolButton::clicked, this, [this, tag] {
            const std::optional<Todo> t = shownTodo();
            if (!t || !m_session.requireLogin())
                return;
            QStringList rest = t->tags();
            rest.removeAll(tag);
            m_todos.setTodoTags(t->id(), rest);
        });
        row->addWidget(remove);
        chip->setStyleSheet(QStringLiteral("QFrame#tagChip { background: %1; border-radius: 8px; }"
                                           "QLabel { color: %2; } QToolButton { color: %2; border: none; }")
                                .arg(pal.accentSoft.name(), pal.accent.name()));
        // Three chips a row: the fifth tag, i 4, goes to row 1, column 1.
        m_tagGrid->addWidget(chip, i / 3, i % 3, Qt::AlignLeft);
        m_tagRemove.insert(tag, remove);
    }
}

QToolButton* TaskDetailPanel::tagRemoveButton(const QString& tag) const {
    return m_tagRemove.value(tag);
}

// Empty or blank text does nothing. Text without leading digits gives 0 and is just cleared. "25"
// sets 1500 seconds. MaxMinutes keeps minutes times 60 within int.
void TaskDetailPanel::submitCustomMinutes() {
    const QString text = m_customMinutes->text();
    if (text.trimmed().isEmpty() || !m_taskId)
        return;
    const qint64 minutes = TaskCountdown::parseMinutes(text);
    if (minutes > 0) {
        if (!m_session.requireLogin())
            return; // the field keeps its text
        m_todos.setTodoTimer(*m_taskId, static_cast<int>(minutes * 60));
    }
    m_customMinutes->clear();
}

// Blank text or no task does nothing. A tag already present clears the field without a write.
void TaskDetailPanel::submitTag() {
    const QString tag = m_tagField->text().trimmed();
    const std::optional<Todo> todo = shownTodo();
    if (tag.isEmpty() || !todo)
        return;
    QStringList tags = todo->tags();
    if (!tags.contains(tag)) {
        if (!m_session.requireLogin())
            return; // the field keeps its text
        tags.append(tag);
        m_todos.setTodoTags(todo->id(), tags);
    }
    m_tagField->clear();
}

// The switch does not change on its own press. Without a bound reminder phone, the phone binding
// is opened instead of sending anything.
void TaskDetailPanel::pressSmsSwitch() {
    const std::optional<Todo> todo = shownTodo();
    if (todo)
        m_smsSwitch->setChecked(todo->smsReminder()); // it shows the task, not the press
    if (!todo || !m_session.requireLogin())
        return;
    const std::optional<UserProfile> profile = m_session.profile();
    if (!profile || !profile->reminderPhone()) {
        m_app.openBindPhone();
        return;
    }
    // The continuation is bound to this panel as its context; only failures are shown, since
    // success reaches the view through the store.
    QCoro::connect(m_sms.toggleSmsReminder(todo->id(), todo->text()), this,
                   [this](const ServiceResult<void>& result) {
                       if (!result)
                           showError(result.message());
                   });
}

// Checks locally for a chosen, valid, future time before sending. A missing sign-in is left to
// scheduleExplicitSms, whose error is shown.
void TaskDetailPanel::confirmSmsTime() {
    const std::optional<Todo> todo = shownTodo();
    if (!todo)
        return;
    const QDateTime at = QDateTime::fromString(m_reminderTime, DateTimeText);
    if (m_reminderTime.isEmpty() || !at.isValid()) {
        showError(QStringLiteral("请先选择具体的时间点！"));
        return;
    }
    // A time equal to now counts as past.
    if (at.toMSecsSinceEpoch() <= m_clock->nowMs()) {
        showError(QStringLiteral("只能设置未来的时间！"));
        return;
    }
    QCoro::connect(m_sms.scheduleExplicitSms(todo->id(), at.toMSecsSinceEpoch(), todo->text()), this,
                   [this](const ServiceResult<void>& result) {
                       if (!result)
                           showError(result.message().isEmpty() ? QStringLiteral("定时设置失败，请稍后重试")
                                                                : result.message());
                   });
}

// A new message restarts the timer, so the latest one stays for the full ErrorMs.
void TaskDetailPanel::showError(const QString& message) {
    m_error->setText(message);
    m_error->show();
    m_clock->stop(m_errorTimer);
    m_errorTimer = m_clock->singleShot(ErrorMs, this, [this] {
        m_errorTimer = Clock::NoTimer;
        m_error->hide();
        m_error->clear();
    });
}

// Recolours icons, labels and buttons from the current palette and task. The drawer's stylesheet
// is rebuilt as one string and applied only when it differs, because setting a stylesheet restyles
// every child widget.
void TaskDetailPanel::restyle() {
    const Palette& pal = m_appearance.palette();
    const qreal dpr = devicePixelRatioF();
    m_close->setIcon(theme::icon(QStringLiteral("close"), pal.textMuted, 18, dpr));
    for (QLabel* icon : std::as_const(m_sectionIcons))
        icon->setPixmap(theme::icon(icon->property("iconName").toString(), pal.accent, 18, dpr));
    const std::optional<Todo> todo = shownTodo();
    const bool smsOn = todo && todo->smsReminder();
    m_phoneIcon->setPixmap(theme::icon(QStringLiteral("phone"), smsOn ? Qt::white : pal.textMuted, 18, dpr));
    m_phoneIcon->setStyleSheet(QStringLiteral("background: %1; border-radius: 10px;")
                                   .arg(smsOn ? pal.accent.name() : pal.surface.name()));
    const bool confirmed = isSmsTimeConfirmed();
    m_smsConfirm->setText(confirmed ? QStringLiteral("已确认 ✔") : QStringLiteral("确定"));
    m_smsConfirm->setAccessibleName(confirmed ? QStringLiteral("提醒时间已确认")
                                              : QStringLiteral("确定提醒时间"));
    drawPriorityIcons();

    QString sheet =
        QStringLiteral(
            "QFrame#taskDetailDrawer { background: %1; border-left: 1px solid %2; }"
            "QWidget#detailBody, QScrollArea#detailScroll { background: %1; }"
            "QLabel { color: %3; }"
            "QLabel#detailTitle { font-size: 15pt; font-weight: 600; }"
            "QLabel#detailCreated, QLabel#sectionHint, QLabel#smsSmall { color: %4; font-size: 9pt; }"
            "QLabel#sectionTitle { font-weight: 600; }"
            "QLabel#detailError { background: %5; color: %6; padding: 8px 24px; }"
            "QPlainTextEdit#detailText { background: transparent; color: %3; }"
            "QFrame#smsCard { background: %7; border: 1px solid %2; border-radius: 12px; }"
            "QPushButton { background: %7; color: %3; border: 1px solid %2; border-radius: 8px;"
            " padding: 6px 10px; }"
            "QPushButton:hover { border-color: %8; }"
            "QPushButton:focus, QToolButton:focus, QLineEdit:focus, QDateEdit:focus,"
            " QDateTimeEdit:focus { border: 2px solid %8; }"
            "QPushButton[active=\"true\"] { background: %8; color: white; border-color: %8; }"
            "QLineEdit, QDateEdit, QDateTimeEdit { background: %7; color: %3; border: 1px solid %2;"
            " border-radius: 8px; padding: 5px 8px; }"
            "QToolButton#detailClose { border: none; border-radius: 8px; padding: 4px; }"
            "QToolButton#detailClose:hover { background: %7; }")
            .arg(pal.card.name(), pal.border.name(), pal.text.name(), pal.textMuted.name(),
                 pal.dangerSoft.name(), pal.danger.name(), pal.surface.name(), pal.accent.name());
    // Each preset's text takes its colour, and its border the same colour at alpha 110.
    for (const Preset& preset : presets())
        sheet += QStringLiteral("QPushButton#preset%1 { color: %2; border-color: %3; }")
                     .arg(preset.seconds)
                     .arg(preset.color.name(),
                          QColor(preset.color.red(), preset.color.green(), preset.color.blue(), 110)
                              .name(QColor::HexArgb));
    for (const PriorityLevel& l : priorityLevels()) {
        // The checked priority uses its theme text colour for text and border, with a 40-alpha
        // fill of the same colour.
        const QColor c = priorityTextColor(l.key, pal.dark);
        sheet += QStringLiteral("QPushButton#priority-%1:checked { color: %2; border: 2px solid %2;"
                                " background: %3; font-weight: 600; }")
                     .arg(QString(l.key), c.name(),
                          QColor(c.red(), c.green(), c.blue(), 40).name(QColor::HexArgb));
    }
    sheet +=
        confirmed
            ? QStringLiteral("QPushButton#smsConfirm { background: #16a34a; color: white; border: none; }")
            : QStringLiteral("QPushButton#smsConfirm { background: %1; color: white; border: none; }")
                  .arg(pal.accent.name());
    sheet += QStringLiteral("QPushButton#dateClear { color: %1; }").arg(pal.danger.name());
    if (m_drawer->styleSheet() != sheet)
        m_drawer->setStyleSheet(sheet);
    // The stylesheet is unchanged when only "active" moved, so these two are repolished to match
    // the new property.
    for (QPushButton* b : {m_today, m_tomorrow}) {
        b->style()->unpolish(b);
        b->style()->polish(b);
    }
    update();
}

// Redraws all priority icons. Each glyph sits BounceLift down inside a taller transparent pixmap,
// and only the chosen level's glyph is raised by m_priorityLift and coloured.
void TaskDetailPanel::drawPriorityIcons() {
    const Palette& pal = m_appearance.palette();
    const qreal dpr = devicePixelRatioF();
    const std::optional<Todo> todo = shownTodo();
    const QString level = todo ? todo->priority() : QStringLiteral("none");
    for (auto it = m_priorities.cbegin(); it != m_priorities.cend(); ++it) {
        const bool chosen = it.key() == level;
        const QPixmap glyph = theme::icon(
            priorityIcon(it.key()), chosen ? priorityTextColor(it.key(), pal.dark) : pal.textMuted, 16, dpr);
        // The glyph rests in the middle of a taller icon; the chosen one is lifted from there.
        QPixmap icon(QSize(16, 16 + 2 * BounceLift) * dpr);
        icon.setDevicePixelRatio(dpr);
        icon.fill(Qt::transparent);
        QPainter p(&icon);
        p.drawPixmap(QPointF(0, BounceLift - (chosen ? m_priorityLift : 0)), glyph);
        p.end();
        it.value()->setIcon(icon);
    }
}

bool TaskDetailPanel::isBouncing() const {
    return m_clock->isActive(m_bounceTimer);
}

// The lift follows |sin| over each BounceMs period: 0 at the start and end, BounceLift at half the
// period.
void TaskDetailPanel::bounce() {
    const qint64 t = (m_clock->nowMs() - m_bounceStartMs) % BounceMs;
    const int lift = qRound(BounceLift * std::abs(std::sin(std::numbers::pi * double(t) / BounceMs)));
    if (lift == m_priorityLift)
        return; // drawn only when it moves by a pixel
    m_priorityLift = lift;
    drawPriorityIcons();
}

// The bounce starts when the panel is shown, unless it is already running.
void TaskDetailPanel::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    if (!m_clock->isActive(m_bounceTimer)) {
        m_bounceStartMs = m_clock->nowMs();
        m_bounceTimer = m_clock->repeating(BounceFrameMs, this, [this] { bounce(); });
    }
}

// With the timer stopped, the lift goes back to 0, so the icons are at rest when shown again.
void TaskDetailPanel::hideEvent(QHideEvent* event) {
    QWidget::hideEvent(event);
    m_clock->stop(m_bounceTimer);
    m_bounceTimer = Clock::NoTimer;
    if (m_priorityLift != 0) {
        m_priorityLift = 0;
        drawPriorityIcons();
    }
}

// The backdrop fades in with the slide, up to half of the palette's own alpha.
void TaskDetailPanel::paintEvent(QPaintEvent*) {
    QPainter p(this);
    QColor backdrop = m_appearance.palette().backdrop;
    backdrop.setAlphaF(backdrop.alphaF() * 0.5 * m_slide);
    p.fillRect(rect(), backdrop);
}

void TaskDetailPanel::mousePressEvent(QMouseEvent* event) {
    // The backdrop: a press beside the drawer closes the panel.
    if (!m_drawer->geometry().contains(event->position().toPoint()))
        m_todos.selectTodo(std::nullopt);
}

void TaskDetailPanel::resizeEvent(QResizeEvent*) {
    placeDrawer();
}

// Only while a task is open; returns false, so the parent still handles its own resize.
bool TaskDetailPanel::eventFilter(QObject* watched, QEvent* event) {
    if (watched == parentWidget() && event->type() == QEvent::Resize && m_taskId)
        setGeometry(parentWidget()->rect());
    return false;
}

} // namespace mireva
