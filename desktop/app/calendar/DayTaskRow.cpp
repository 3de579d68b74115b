#include "DayTaskRow.h"

#include "tasks/Priority.h"
#include "tasks/Todo.h"
#include "ui/Appearance.h"
#include "ui/ButtonKeys.h"
#include "ui/Theme.h"

#include <QApplication>
#include <QCheckBox>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPainterPath>
#include <QToolButton>

namespace mireva {

namespace {

constexpr int BoxSize = 20;

QColor withAlpha(QColor c, int alpha) {
    c.setAlpha(alpha);
    return c;
}

// A square check box, green with a white check once completed. A press only asks: the state
// follows the task, so a refused change leaves the box as it was.
class TaskCheckBox final : public QCheckBox {
public:
    TaskCheckBox(Appearance& appearance, QWidget* parent)
        : QCheckBox(parent)
        , m_appearance(appearance) {
        setCursor(Qt::PointingHandCursor);
        setFocusPolicy(Qt::StrongFocus);
        setFixedSize(BoxSize + 6, BoxSize + 6);
    }

    QSize sizeHint() const override { return {BoxSize + 6, BoxSize + 6}; }

protected:
    void nextCheckState() override {}
    bool hitButton(const QPoint& pos) const override { return rect().contains(pos); }

    void paintEvent(QPaintEvent*) override {
        const Palette& p = m_appearance.palette();
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        const QRectF box(3.5, 3.5, BoxSize - 1, BoxSize - 1);
        QPainterPath path;
        path.addRoundedRect(box, 5, 5);
        if (isChecked()) {
            painter.fillPath(path, p.success);
            painter.drawPixmap(
                QPointF(box.left() + 2.5, box.top() + 2.5),
                theme::icon(QStringLiteral("check"), QColor(Qt::white), 14, devicePixelRatioF()));
        } else {
            painter.setPen(QPen(underMouse() ? p.success : p.textFaint, 1.6));
            painter.drawPath(path);
        }
        if (hasFocus()) {
            QPainterPath ring;
            ring.addRoundedRect(box.adjusted(-2.5, -2.5, 2.5, 2.5), 7, 7);
            painter.setPen(QPen(p.accent, 2));
            painter.setBrush(Qt::NoBrush);
            painter.drawPath(ring);
        }
    }

private:
    Appearance& m_appearance;
};

QToolButton* actionButton(const QString& objectName, QWidget* parent) {
    auto* b = new QToolButton(parent);
    b->setObjectName(objectName);
    b->setProperty("rowAction", true);
    b->setCursor(Qt::PointingHandCursor);
    b->setFocusPolicy(Qt::StrongFocus);
    b->setFixedSize(30, 30);
    b->setIconSize(QSize(16, 16));
    pressOnEnter(b);
    return b;
}

} // namespace

DayTaskRow::DayTaskRow(const QString& id, Appearance& appearance, QWidget* parent)
    : QFrame(parent)
    , m_id(id)
    , m_appearance(appearance)
    , m_check(new TaskCheckBox(appearance, this))
    , m_text(new QLabel(this))
    , m_editor(new QLineEdit(this))
    , m_edit(actionButton(QStringLiteral("editTask"), this))
    , m_delete(actionButton(QStringLiteral("deleteTask"), this)) {
    setObjectName(QStringLiteral("dayTaskRow"));
    setAttribute(Qt::WA_Hover);
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(12, 8, 8, 8);
    row->setSpacing(8);
    row->addWidget(m_check, 0, Qt::AlignTop);
    m_text->setWordWrap(true);
    m_text->setTextFormat(Qt::PlainText);
    m_text->setMinimumHeight(BoxSize + 6);
    m_text->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    row->addWidget(m_text, 1);
    m_editor->setObjectName(QStringLiteral("taskEditor"));
    m_editor->setAccessibleName(QStringLiteral("事务内容"));
    // As tall as the text it replaces, so the row does not jump.
    m_editor->setStyleSheet(QStringLiteral("QLineEdit { padding: 2px 6px; border-radius: 7px; }"));
    m_editor->setTextMargins(0, 0, 0, 0);
    m_editor->hide();
    row->addWidget(m_editor, 1);
    row->addWidget(m_edit, 0, Qt::AlignTop);
    row->addWidget(m_delete, 0, Qt::AlignTop);

    connect(m_check, &QCheckBox::clicked, this, [this] { emit toggleRequested(m_id); });
    connect(m_edit, &QToolButton::clicked, this, &DayTaskRow::startEditing);
    connect(m_delete, &QToolButton::clicked, this, [this] { emit deleteRequested(m_id); });
    for (QWidget* w : {static_cast<QWidget*>(m_check), static_cast<QWidget*>(m_edit),
                       static_cast<QWidget*>(m_delete), static_cast<QWidget*>(m_editor)})
        w->installEventFilter(this);
    connect(&appearance, &Appearance::changed, this, &DayTaskRow::restyle);
    restyle();
}

QCheckBox* DayTaskRow::checkBox() const {
    return m_check;
}

void DayTaskRow::setTask(const Todo& todo, bool received) {
    m_todoText = todo.text();
    m_priority = todo.priority();
    m_completed = todo.completed();
    m_received = received;
    m_text->setText(m_todoText);
    QFont f = m_text->font();
    f.setStrikeOut(m_completed);
    m_text->setFont(f);
    m_check->setChecked(m_completed);
    m_check->setAccessibleName(m_todoText);
    m_check->setAccessibleDescription(m_completed ? QStringLiteral("已完成，按空格恢复")
                                                  : QStringLiteral("未完成，按空格完成"));
    m_check->setToolTip(m_completed ? QStringLiteral("点击恢复") : QStringLiteral("点击完成"));
    m_edit->setAccessibleName(QStringLiteral("编辑：") + m_todoText);
    m_edit->setToolTip(QStringLiteral("编辑"));
    m_delete->setAccessibleName(QStringLiteral("删除：") + m_todoText);
    m_delete->setToolTip(QStringLiteral("删除"));
    const bool editable = !m_completed && !m_received;
    if (!editable) {
        closeEditor();
        if (m_edit->hasFocus() || m_delete->hasFocus())
            m_check->setFocus(Qt::OtherFocusReason); // before they hide, so the focus stays here
    }
    m_edit->setVisible(editable);
    m_delete->setVisible(editable);
    restyle();
}

QList<QWidget*> DayTaskRow::focusChain() const {
    QList<QWidget*> chain{m_check};
    if (m_editing)
        chain << m_editor;
    for (QWidget* w : {static_cast<QWidget*>(m_edit), static_cast<QWidget*>(m_delete)})
        if (!w->isHidden())
            chain << w;
    return chain;
}

void DayTaskRow::startEditing() {
    if (m_completed || m_received)
        return;
    m_editing = true;
    m_editor->setText(m_todoText);
    m_text->hide();
    m_editor->show();
    m_editor->setFocus(Qt::OtherFocusReason);
    updateActions();
}

void DayTaskRow::closeEditor() {
    if (!m_editing)
        return;
    m_editing = false;
    // Keep the keyboard in the row: the field is about to hide.
    if (m_editor->hasFocus())
        (m_edit->isHidden() ? static_cast<QWidget*>(m_check) : m_edit)->setFocus(Qt::OtherFocusReason);
    m_editor->hide();
    m_text->show();
    updateActions();
}

void DayTaskRow::submitEdit() {
    if (!m_editing || m_submitting)
        return;
    const QString text = m_editor->text().trimmed();
    if (text.isEmpty()) {
        closeEditor(); // a blank text changes nothing
        return;
    }
    // The dialog may open the sign-in dialog, which takes the focus from the field: that is
    // no second submit.
    m_submitting = true;
    emit editSubmitted(m_id, text);
    m_submitting = false;
}

bool DayTaskRow::hasFocusInside() const {
    const QWidget* focus = QApplication::focusWidget();
    return focus && isAncestorOf(focus);
}

void DayTaskRow::updateActions() {
    const bool revealed = m_editing || underMouse() || hasFocusInside();
    if (revealed == m_revealed)
        return;
    m_revealed = revealed;
    restyle();
}

void DayTaskRow::restyle() {
    const Palette& p = m_appearance.palette();
    const qreal dpr = devicePixelRatioF();
    // Hidden controls still hold their place and the keyboard can still reach them.
    const QColor hidden(Qt::transparent);
    m_edit->setIcon(theme::icon(QStringLiteral("pen"), m_revealed ? p.textMuted : hidden, 16, dpr));
    m_delete->setIcon(theme::icon(QStringLiteral("trash"), m_revealed ? p.danger : hidden, 16, dpr));
    m_text->setStyleSheet(QStringLiteral("color: %1;").arg((m_completed ? p.textFaint : p.text).name()));
    update();
}

void DayTaskRow::enterEvent(QEnterEvent* event) {
    QFrame::enterEvent(event);
    updateActions();
}

void DayTaskRow::leaveEvent(QEvent* event) {
    QFrame::leaveEvent(event);
    updateActions();
}

bool DayTaskRow::eventFilter(QObject* watched, QEvent* event) {
    switch (event->type()) {
    case QEvent::FocusIn:
        updateActions();
        emit focusEntered(static_cast<QWidget*>(watched));
        break;
    case QEvent::FocusOut:
        if (watched == m_editor)
            submitEdit(); // leaving the field submits it
        updateActions();
        break;
    case QEvent::KeyPress: {
        const auto* key = static_cast<QKeyEvent*>(event);
        if ((key->modifiers() & ~Qt::KeypadModifier) != Qt::NoModifier)
            break;
        if (watched == m_editor) {
            if (key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) {
                submitEdit();
                return true;
            }
            if (key->key() == Qt::Key_Escape) {
                closeEditor();
                return true;
            }
            break;
        }
        if (key->key() == Qt::Key_Up || key->key() == Qt::Key_Down) {
            emit stepRequested(this, key->key() == Qt::Key_Up ? -1 : 1, static_cast<QWidget*>(watched));
            return true;
        }
        if (key->key() == Qt::Key_F2) {
            startEditing();
            return true;
        }
        break;
    }
    default:
        break;
    }
    return QFrame::eventFilter(watched, event);
}

void DayTaskRow::paintEvent(QPaintEvent*) {
    const Palette& p = m_appearance.palette();
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF card = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    QPainterPath path;
    path.addRoundedRect(card, 10, 10);
    const QColor bar = priorityBarColor(m_priority);
    if (m_completed) {
        painter.fillPath(path, p.dark ? p.surface : QColor("#f8fafc"));
        painter.setPen(withAlpha(p.border, 160));
    } else if (bar.isValid()) {
        painter.fillPath(path, withAlpha(bar, p.dark ? 34 : 18));
        painter.setPen(withAlpha(bar, p.dark ? 110 : 90));
    } else {
        painter.fillPath(path, underMouse() ? p.cardHover : p.card);
        painter.setPen(p.border);
    }
    painter.drawPath(path);
    if (!m_completed && bar.isValid()) {
        // The priority's bar along the left edge, as in the task list.
        painter.save();
        painter.setClipPath(path);
        painter.fillRect(QRectF(card.left(), card.top(), 3, card.height()), bar);
        painter.restore();
    }
}

} // namespace mireva
