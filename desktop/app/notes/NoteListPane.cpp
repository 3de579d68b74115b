#include "notes/NoteListPane.h"

#include "account/Session.h"
#include "core/Clock.h"
#include "notes/NoteListModel.h"
#include "notes/NoteRowDelegate.h"
#include "notes/NoteStore.h"
#include "ui/Appearance.h"

#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QListView>
#include <QMouseEvent>
#include <QPushButton>
#include <QStackedWidget>
#include <QToolTip>
#include <QVBoxLayout>

namespace mireva {

NoteListPane::NoteListPane(NoteStore& store, Session& session, Clock* clock, Appearance& appearance,
                           QWidget* parent)
    : QWidget(parent)
    , m_store(store)
    , m_session(session)
    , m_clock(clock)
    , m_appearance(appearance)
    , m_model(new NoteListModel(store, this))
    , m_delegate(new NoteRowDelegate(appearance, this)) {
    setObjectName(QStringLiteral("noteListPane"));
    setAccessibleName(QStringLiteral("便签列表区"));

    auto* header = new QWidget(this);
    auto* headerRow = new QHBoxLayout(header);
    headerRow->setContentsMargins(16, 12, 12, 8);
    m_title = new QLabel(QStringLiteral("便签"), header);
    m_title->setObjectName(QStringLiteral("noteListTitle"));
    m_count = new QLabel(header);
    m_count->setObjectName(QStringLiteral("noteCountBadge"));
    m_new = new QPushButton(QStringLiteral("新建"), header);
    m_new->setObjectName(QStringLiteral("newNoteButton"));
    m_new->setToolTip(QStringLiteral("创建一条新便签"));
    m_new->setAccessibleName(QStringLiteral("新建便签"));
    m_new->setCursor(Qt::PointingHandCursor);
    headerRow->addWidget(m_title);
    headerRow->addWidget(m_count);
    headerRow->addStretch();
    headerRow->addWidget(m_new);
    connect(m_new, &QPushButton::clicked, this, &NoteListPane::addNote);

    m_list = new QListView(this);
    m_list->setObjectName(QStringLiteral("noteList"));
    m_list->setAccessibleName(QStringLiteral("便签列表"));
    m_list->setModel(m_model);
    m_list->setItemDelegate(m_delegate);
    m_list->setSelectionMode(QAbstractItemView::NoSelection); // the store's selection is painted
    m_list->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    m_list->setUniformItemSizes(true);
    m_list->setMouseTracking(true);
    m_list->setFrameShape(QFrame::NoFrame);
    m_list->viewport()->installEventFilter(this);
    m_list->installEventFilter(this);
    connect(m_list->selectionModel(), &QItemSelectionModel::currentChanged, this,
            [this](const QModelIndex& current) { onCurrentChanged(current); });

    m_empty = new QWidget(this);
    m_empty->setObjectName(QStringLiteral("noteListEmpty"));
    auto* emptyColumn = new QVBoxLayout(m_empty);
    emptyColumn->addStretch();
    m_emptyIcon = new QLabel(m_empty);
    m_emptyIcon->setAlignment(Qt::AlignCenter);
    auto* emptyTitle = new QLabel(QStringLiteral("暂无便签"), m_empty);
    emptyTitle->setObjectName(QStringLiteral("noteListEmptyTitle"));
    emptyTitle->setAlignment(Qt::AlignCenter);
    auto* emptyText = new QLabel(QStringLiteral("快速记录你的灵感和想法"), m_empty);
    emptyText->setAlignment(Qt::AlignCenter);
    m_createFirst = new QPushButton(QStringLiteral("创建第一条便签"), m_empty);
    m_createFirst->setObjectName(QStringLiteral("createFirstNoteButton"));
    m_createFirst->setCursor(Qt::PointingHandCursor);
    connect(m_createFirst, &QPushButton::clicked, this, &NoteListPane::addNote);
    emptyColumn->addWidget(m_emptyIcon);
    emptyColumn->addWidget(emptyTitle);
    emptyColumn->addWidget(emptyText);
    emptyColumn->addWidget(m_createFirst, 0, Qt::AlignHCenter);
    emptyColumn->addStretch();

    m_stack = new QStackedWidget(this);
    m_stack->addWidget(m_list);
    m_stack->addWidget(m_empty);

    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    column->addWidget(header);
    column->addWidget(m_stack, 1);

    connect(&store, &NoteStore::changed, this, &NoteListPane::refresh);
    connect(&appearance, &Appearance::changed, this, &NoteListPane::restyle);
    restyle();
    refresh();
}

bool NoteListPane::addNote() {
    if (!m_session.requireLogin())
        return false;
    m_store.addNote();
    return true;
}

void NoteListPane::deleteNote(const QString& id) {
    if (!m_session.requireLogin())
        return;
    m_store.deleteNote(id);
}

QRect NoteListPane::deleteRectOf(const QString& id) const {
    const int row = m_model->rowOf(id);
    if (row < 0)
        return {};
    return m_delegate->deleteRect(m_list->visualRect(m_model->index(row)));
}

void NoteListPane::refresh() {
    const int count = m_model->rowCount();
    m_count->setText(QString::number(count) + QStringLiteral(" 条"));
    m_count->setAccessibleName(QString::number(count) + QStringLiteral(" 条便签"));
    m_stack->setCurrentWidget(count ? static_cast<QWidget*>(m_list) : m_empty);
    // The keyboard's current row follows the selected note (nothing selected: it stays put).
    const std::optional<QString> selected = m_store.selectedNoteId();
    const int row = selected ? m_model->rowOf(*selected) : -1;
    if (row >= 0 && m_list->currentIndex().row() != row) {
        m_following = true;
        m_list->setCurrentIndex(m_model->index(row));
        m_following = false;
    }
}

void NoteListPane::onCurrentChanged(const QModelIndex& current) {
    if (m_following || !current.isValid())
        return;
    const QString id = m_model->idAt(current.row());
    if (m_store.selectedNoteId() != id)
        m_store.selectNote(id);
}

void NoteListPane::setHovered(const QModelIndex& index, const QPoint& pos) {
    m_delegate->setHovered(index);
    m_list->viewport()->update();
    const bool onDelete = index.isValid() && m_delegate->deleteRect(m_list->visualRect(index)).contains(pos);
    m_clock->stop(m_tipTimer);
    m_tipTimer = Clock::NoTimer;
    if (!onDelete) {
        QToolTip::hideText();
        return;
    }
    const QRect rect = m_delegate->deleteRect(m_list->visualRect(index));
    m_tipTimer = m_clock->singleShot(DeleteTipDelayMs, this, [this, rect] {
        m_tipTimer = Clock::NoTimer;
        QToolTip::showText(m_list->viewport()->mapToGlobal(rect.bottomLeft()), QStringLiteral("删除便签"),
                           m_list->viewport(), rect);
    });
}

bool NoteListPane::eventFilter(QObject* watched, QEvent* event) {
    if (watched == m_list->viewport()) {
        switch (event->type()) {
        case QEvent::MouseMove: {
            const QPoint pos = static_cast<QMouseEvent*>(event)->position().toPoint();
            setHovered(m_list->indexAt(pos), pos);
            break;
        }
        case QEvent::Leave:
            setHovered({}, {});
            break;
        case QEvent::ToolTip:
            return true; // the delete button's tip comes on the window's clock
        case QEvent::MouseButtonPress: {
            auto* mouse = static_cast<QMouseEvent*>(event);
            const QModelIndex index = m_list->indexAt(mouse->position().toPoint());
            if (mouse->button() != Qt::LeftButton || !index.isValid())
                break;
            const QString id = m_model->idAt(index.row());
            if (m_delegate->deleteRect(m_list->visualRect(index)).contains(mouse->position().toPoint())) {
                deleteNote(id); // without selecting the row
                return true;
            }
            m_store.selectNote(id);
            m_list->setFocus(Qt::MouseFocusReason);
            return true;
        }
        default:
            break;
        }
    } else if (watched == m_list && event->type() == QEvent::KeyPress) {
        auto* key = static_cast<QKeyEvent*>(event);
        const QModelIndex current = m_list->currentIndex();
        if ((key->key() == Qt::Key_Delete || key->key() == Qt::Key_Backspace) && current.isValid()) {
            deleteNote(m_model->idAt(current.row()));
            return true;
        }
        if ((key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter || key->key() == Qt::Key_Space) &&
            current.isValid()) {
            m_store.selectNote(m_model->idAt(current.row()));
            return true;
        }
    }
    return QWidget::eventFilter(watched, event);
}

void NoteListPane::restyle() {
    const Palette& p = m_appearance.palette();
    setStyleSheet(
        QStringLiteral("#noteListPane { background: %1; border-right: 1px solid %2; }"
                       "#noteListTitle { font-size: 16px; font-weight: 600; color: %3; }"
                       "#noteCountBadge { background: %4; color: %5; border-radius: 8px; padding: 1px 8px; }"
                       "#newNoteButton, #createFirstNoteButton { background: %5; color: %6; border: none;"
                       " border-radius: 6px; padding: 5px 12px; }"
                       "#noteListEmptyTitle { font-size: 15px; font-weight: 600; color: %3; }"
                       "QLabel { color: %7; }"
                       "QListView { background: transparent; }")
            .arg(p.surface.name(), p.border.name(), p.text.name(), p.accentSoft.name(), p.accent.name(),
                 p.accentText.name(), p.textMuted.name()));
    m_new->setIcon(QIcon(theme::icon(QStringLiteral("plus"), p.accentText, 14, devicePixelRatioF())));
    m_emptyIcon->setPixmap(theme::icon(QStringLiteral("note"), p.textFaint, 48, devicePixelRatioF()));
}

} // namespace mireva
