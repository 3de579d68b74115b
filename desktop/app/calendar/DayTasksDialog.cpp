#include "DayTasksDialog.h"

#include "CalendarGrid.h"
#include "CalendarModel.h"
#include "DayTaskRow.h"
#include "account/Session.h"
#include "tasks/TodoStore.h"
#include "ui/Appearance.h"
#include "ui/ButtonKeys.h"
#include "ui/Theme.h"

#include <QApplication>
#include <QCheckBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QScrollArea>
#include <QToolButton>

namespace mireva {

namespace {
constexpr int CardRadius = 18;
} // namespace

DayTasksDialog::DayTasksDialog(const CalendarModel& model, TodoStore& store, Session& session,
                               Appearance& appearance, QWidget* parent)
    : ModalLayer(parent)
    , m_model(model)
    , m_store(store)
    , m_session(session)
    , m_appearance(appearance) {
    setObjectName(QStringLiteral("dayTasksDialog"));
    m_card = new QWidget(this);
    m_card->setObjectName(QStringLiteral("dayCard"));
    auto* column = new QVBoxLayout(m_card);
    column->setContentsMargins(22, 18, 16, 18);
    column->setSpacing(12);

    auto* header = new QHBoxLayout;
    header->setContentsMargins(0, 0, 0, 0);
    auto* titles = new QVBoxLayout;
    titles->setSpacing(2);
    m_title = new QLabel(m_card);
    m_title->setObjectName(QStringLiteral("dayTitle"));
    titles->addWidget(m_title);
    m_count = new QLabel(m_card);
    m_count->setObjectName(QStringLiteral("muted"));
    titles->addWidget(m_count);
    header->addLayout(titles, 1);
    m_close = new QToolButton(m_card);
    m_close->setObjectName(QStringLiteral("closeDialog"));
    m_close->setAccessibleName(QStringLiteral("关闭"));
    m_close->setToolTip(QStringLiteral("关闭"));
    m_close->setCursor(Qt::PointingHandCursor);
    m_close->setFocusPolicy(Qt::StrongFocus);
    m_close->setFixedSize(32, 32);
    m_close->setIconSize(QSize(18, 18));
    pressOnEnter(m_close);
    connect(m_close, &QToolButton::clicked, this, &DayTasksDialog::dismiss);
    header->addWidget(m_close, 0, Qt::AlignTop);
    column->addLayout(header);

    m_scroll = new QScrollArea(m_card);
    m_scroll->setObjectName(QStringLiteral("dayTaskList"));
    m_scroll->setWidgetResizable(true);
    m_scroll->setFrameShape(QFrame::NoFrame);
    m_scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_scroll->setFocusPolicy(Qt::NoFocus);
    auto* list = new QWidget(m_scroll);
    list->setObjectName(QStringLiteral("dayTaskRows"));
    list->setAccessibleName(QStringLiteral("事务列表"));
    m_listLayout = new QVBoxLayout(list);
    m_listLayout->setContentsMargins(0, 0, 6, 0);
    m_listLayout->setSpacing(8);
    m_listLayout->addStretch(1);
    m_scroll->setWidget(list);
    column->addWidget(m_scroll, 1);

    m_empty = new QWidget(m_card);
    m_empty->setObjectName(QStringLiteral("dayEmpty"));
    auto* emptyColumn = new QVBoxLayout(m_empty);
    emptyColumn->addStretch(1);
    m_emptyIcon = new QLabel(m_empty);
    m_emptyIcon->setAlignment(Qt::AlignCenter);
    emptyColumn->addWidget(m_emptyIcon);
    auto* emptyText = new QLabel(QStringLiteral("这一天还没有安排事项"), m_empty);
    emptyText->setObjectName(QStringLiteral("muted"));
    emptyText->setAlignment(Qt::AlignCenter);
    emptyColumn->addWidget(emptyText);
    emptyColumn->addStretch(1);
    column->addWidget(m_empty, 1);

    m_addField = new QLineEdit(m_card);
    m_addField->setObjectName(QStringLiteral("dayAddField"));
    m_addField->setPlaceholderText(QStringLiteral("添加新待办... (按 Enter 确认)"));
    m_addField->setAccessibleName(QStringLiteral("添加新待办"));
    connect(m_addField, &QLineEdit::returnPressed, this, &DayTasksDialog::submitAdd);
    column->addWidget(m_addField);

    connect(&model, &CalendarModel::tasksChanged, this, [this] {
        if (isVisible())
            refresh();
    });
    connect(&appearance, &Appearance::changed, this, &DayTasksDialog::restyle);
    restyle();
    hide();
}

void DayTasksDialog::open(QDate day) {
    if (!day.isValid())
        return;
    if (day != m_day)
        m_addField->clear();
    m_day = day;
    refresh();
    if (parentWidget())
        setGeometry(parentWidget()->rect());
    show();
    raise();
    m_addField->setFocus(Qt::OtherFocusReason);
}

void DayTasksDialog::dismiss() {
    if (isHidden())
        return;
    for (DayTaskRow* row : std::as_const(m_rows))
        row->closeEditor();
    const bool shown = isVisible();
    hide();
    if (!shown)
        emit closed(); // hidden with the calendar: no hide event tells it
}

DayTaskRow* DayTasksDialog::rowOf(const QString& id) const {
    for (DayTaskRow* row : m_rows)
        if (row->id() == id)
            return row;
    return nullptr;
}

DayTaskRow* DayTasksDialog::makeRow(const QString& id) {
    auto* row = new DayTaskRow(id, m_appearance, m_scroll->widget());
    connect(row, &DayTaskRow::toggleRequested, this, &DayTasksDialog::toggle);
    connect(row, &DayTaskRow::deleteRequested, this, &DayTasksDialog::remove);
    connect(row, &DayTaskRow::editSubmitted, this, &DayTasksDialog::commitEdit);
    connect(row, &DayTaskRow::stepRequested, this, &DayTasksDialog::step);
    connect(row, &DayTaskRow::focusEntered, this,
            [this](QWidget* w) { m_scroll->ensureWidgetVisible(w, 8, 8); });
    return row;
}

void DayTasksDialog::refresh() {
    if (!m_day.isValid())
        return;
    const QList<Todo> tasks = m_model.dialogTasks(m_day);
    const std::optional<QString> me = m_store.currentUserId();

    // Where the keyboard is: if its row goes, it moves to the row that takes that place.
    QWidget* focus = QApplication::focusWidget();
    int focusRow = -1;
    int focusPart = 0;
    for (int i = 0; i < m_rows.size(); ++i) {
        if (focus && m_rows[i]->isAncestorOf(focus)) {
            focusRow = i;
            focusPart = qMax(0, static_cast<int>(m_rows[i]->focusChain().indexOf(focus)));
        }
    }

    QMultiHash<QString, DayTaskRow*> held;
    for (DayTaskRow* row : std::as_const(m_rows))
        held.insert(row->id(), row);
    QList<DayTaskRow*> rows;
    rows.reserve(tasks.size());
    for (const Todo& todo : tasks) {
        const QString id = todo.id();
        DayTaskRow* row = held.contains(id) ? held.take(id) : makeRow(id);
        row->setTask(todo, isReceivedTask(todo, me));
        rows.append(row);
    }
    const bool focusLost = focusRow >= 0 && !rows.contains(m_rows[focusRow]);
    for (DayTaskRow* gone : std::as_const(held)) {
        // Later: the press that asked for the delete may still be running in the row.
        gone->disconnect(this);
        m_listLayout->removeWidget(gone);
        gone->hide();
        gone->deleteLater();
    }
    // The same widgets in the new order, so the keyboard and an open field stay where they are.
    for (DayTaskRow* row : std::as_const(rows))
        m_listLayout->removeWidget(row);
    for (int i = 0; i < rows.size(); ++i) {
        m_listLayout->insertWidget(i, rows[i]);
        rows[i]->show();
    }
    m_rows = rows;

    const QString key = CalendarGrid::dayKey(m_day);
    m_title->setText(QStringLiteral("%1 的事务").arg(key));
    m_count->setText(QStringLiteral("共 %1 项").arg(m_rows.size()));
    m_card->setAccessibleName(m_title->text());
    m_card->setAccessibleDescription(m_count->text());
    m_scroll->setVisible(!m_rows.isEmpty());
    m_empty->setVisible(m_rows.isEmpty());

    if (focusLost) {
        if (m_rows.isEmpty()) {
            m_addField->setFocus(Qt::OtherFocusReason);
        } else {
            const QList<QWidget*> chain =
                m_rows[qMin(focusRow, static_cast<int>(m_rows.size()) - 1)]->focusChain();
            chain[qMin(focusPart, static_cast<int>(chain.size()) - 1)]->setFocus(Qt::OtherFocusReason);
        }
    }
}

void DayTasksDialog::toggle(const QString& id) {
    if (!m_session.requireLogin())
        return;
    m_store.toggleTodo(id); // a received task's completion is the store's to send
}

void DayTasksDialog::remove(const QString& id) {
    if (!m_session.requireLogin())
        return;
    m_store.deleteTodo(id);
}

void DayTasksDialog::commitEdit(const QString& id, const QString& text) {
    if (!m_session.requireLogin())
        return; // the field stays open with the text
    m_store.updateTodoText(id, text);
    if (DayTaskRow* row = rowOf(id))
        row->closeEditor();
}

void DayTasksDialog::submitAdd() {
    const QString text = m_addField->text().trimmed();
    if (text.isEmpty() || !m_day.isValid())
        return;
    if (!m_session.requireLogin())
        return; // the field keeps the text
    m_store.addTodo(text, CalendarGrid::dayKey(m_day));
    m_addField->clear();
}

void DayTasksDialog::step(DayTaskRow* from, int direction, QWidget* control) {
    const int at = static_cast<int>(m_rows.indexOf(from));
    const int to = at + direction;
    if (at < 0 || to < 0 || to >= m_rows.size())
        return;
    const int part = qMax(0, static_cast<int>(from->focusChain().indexOf(control)));
    const QList<QWidget*> chain = m_rows[to]->focusChain();
    chain[qMin(part, static_cast<int>(chain.size()) - 1)]->setFocus(Qt::OtherFocusReason);
}

QList<QWidget*> DayTasksDialog::focusableControls() const {
    // The rows in the order shown, which is not the order they were made in.
    QList<QWidget*> chain{m_close};
    for (DayTaskRow* row : m_rows)
        chain << row->focusChain();
    chain << m_addField;
    return chain;
}

QWidget* DayTasksDialog::initialFocus() const {
    return m_addField;
}

bool DayTasksDialog::focusNextPrevChild(bool next) {
    ModalLayer::focusNextPrevChild(next);
    if (QWidget* focus = QApplication::focusWidget(); focus && m_scroll->widget()->isAncestorOf(focus))
        m_scroll->ensureWidgetVisible(focus, 8, 8);
    return true;
}

QRect DayTasksDialog::cardRect() const {
    const int w = qMin(CardWidth, width() - 32);
    const int h = qMin(CardHeight, height() - 32);
    return QRect((width() - w) / 2, (height() - h) / 2, w, h);
}

void DayTasksDialog::resizeEvent(QResizeEvent*) {
    m_card->setGeometry(cardRect());
}

void DayTasksDialog::mousePressEvent(QMouseEvent* event) {
    event->accept(); // the backdrop holds the page behind; it does not close the card
}

void DayTasksDialog::restyle() {
    const Palette& p = m_appearance.palette();
    m_close->setIcon(theme::icon(QStringLiteral("close"), p.textMuted, 18, devicePixelRatioF()));
    m_emptyIcon->setPixmap(theme::icon(QStringLiteral("calendar"), p.textFaint, 40, devicePixelRatioF()));
    m_card->setStyleSheet(
        QStringLiteral(
            "QLabel#dayTitle { font-size: 14pt; font-weight: 700; }"
            "QWidget#dayTaskRows { background: transparent; }"
            "QToolButton#closeDialog, QToolButton[rowAction=\"true\"] { border: none; border-radius: 8px;"
            " background: transparent; }"
            "QToolButton#closeDialog:hover, QToolButton[rowAction=\"true\"]:hover { background: %1; }"
            "QToolButton#closeDialog:focus, QToolButton[rowAction=\"true\"]:focus {"
            " border: 2px solid %2; }")
            .arg(p.dark ? p.cardHover.name() : QStringLiteral("#f1f5f9"), p.accent.name()));
    update();
}

void DayTasksDialog::paintEvent(QPaintEvent*) {
    const Palette& p = m_appearance.palette();
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.fillRect(rect(), p.backdrop);
    QPainterPath card;
    card.addRoundedRect(QRectF(cardRect()).adjusted(0.5, 0.5, -0.5, -0.5), CardRadius, CardRadius);
    painter.fillPath(card, p.card);
    painter.setPen(p.border);
    painter.drawPath(card);
}

} // namespace mireva
