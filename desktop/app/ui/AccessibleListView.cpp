/*
 * Makes a QListView readable and operable by screen readers. A factory, installed once, gives each
 * AccessibleListView a ListAccessible whose children are RowAccessible objects. rowInterface
 * creates those on demand, registers them with QAccessible and caches their ids in m_rows by
 * persistent index. The cache is pruned when rows are removed and cleared on a model reset, a
 * model change and destruction. A row's actions come from the model's ActionsRole. Keyboard keys
 * and assistive tools both go through triggerAction, which emits actionTriggered only for actions
 * the row lists.
 */
#include "AccessibleListView.h"

#include <QAccessibleWidget>
#include <QKeyEvent>
#include <QKeySequence>

namespace mireva {

namespace {

// One row of the list as a screen reader sees it.
class RowAccessible final : public QAccessibleInterface, public QAccessibleActionInterface {
public:
    RowAccessible(AccessibleListView* view, const QModelIndex& index)
        : m_view(view)
        , m_index(index) {}

    // A row turns invalid when its view is destroyed or its model row is removed, since the
    // persistent index then goes invalid.
    bool isValid() const override { return m_view && m_index.isValid(); }
    // A row has no QObject, so QAccessible knows it only by the id it was registered under.
    QObject* object() const override { return nullptr; }
    QWindow* window() const override { return m_view ? m_view->window()->windowHandle() : nullptr; }
    QAccessibleInterface* parent() const override { return QAccessible::queryAccessibleInterface(m_view); }
    QAccessibleInterface* child(int) const override { return nullptr; }
    QAccessibleInterface* childAt(int, int) const override { return nullptr; }
    int childCount() const override { return 0; }
    int indexOfChild(const QAccessibleInterface*) const override { return -1; }
    int row() const { return m_index.row(); }

    QString text(QAccessible::Text t) const override {
        if (!isValid())
            return {};
        switch (t) {
        case QAccessible::Name: {
            // An empty accessible text falls back to the displayed text.
            const QString name = m_index.data(Qt::AccessibleTextRole).toString();
            return name.isEmpty() ? m_index.data(Qt::DisplayRole).toString() : name;
        }
        case QAccessible::Description:
            return m_index.data(Qt::AccessibleDescriptionRole).toString();
        default:
            return {};
        }
    }
    void setText(QAccessible::Text, const QString&) override {}

    QRect rect() const override {
        if (!isValid())
            return {};
        // visualRect is in viewport coordinates; the top-left corner is mapped to the screen and
        // the size kept.
        const QRect r = m_view->visualRect(m_index);
        return QRect(m_view->viewport()->mapToGlobal(r.topLeft()), r.size());
    }
    QAccessible::Role role() const override { return QAccessible::ListItem; }
    QAccessible::State state() const override {
        QAccessible::State s;
        if (!isValid()) {
            s.invalid = true;
            return s;
        }
        const QRect r = m_view->visualRect(m_index);
        // A row scrolled out of the viewport, or one in a hidden view, is marked invisible and
        // offscreen.
        if (!r.isValid() || !m_view->viewport()->rect().intersects(r) || !m_view->isVisible())
            s.invisible = s.offscreen = true;
        s.focusable = true;
        // Focused only while the view itself has focus and this row is current.
        s.focused = m_view->hasFocus() && m_view->currentIndex() == m_index;
        const Qt::ItemFlags flags = m_index.flags();
        if (flags & Qt::ItemIsUserCheckable) {
            s.checkable = true;
            s.checked = m_index.data(Qt::CheckStateRole).toInt() == Qt::Checked;
        }
        if (!(flags & Qt::ItemIsEnabled))
            s.disabled = true;
        return s;
    }

    // Only the action interface is exposed; every other type gives null.
    void* interface_cast(QAccessible::InterfaceType type) override {
        return type == QAccessible::ActionInterface ? static_cast<QAccessibleActionInterface*>(this)
                                                    : nullptr;
    }

    QStringList actionNames() const override {
        return isValid() ? m_index.data(AccessibleListView::ActionsRole).toStringList() : QStringList();
    }
    QString localizedActionName(const QString& action) const override {
        // Labels match ActionsRole by position: actions ["toggle", "delete"] with labels ["Done",
        // "Remove"] give "Remove" for "delete"; an unmatched action returns its own name.
        const int at = actionNames().indexOf(action);
        const QStringList labels = m_index.data(AccessibleListView::ActionLabelsRole).toStringList();
        return at >= 0 && at < labels.size() ? labels.at(at) : action;
    }
    QString localizedActionDescription(const QString& action) const override {
        return localizedActionName(action);
    }
    void doAction(const QString& action) override {
        if (isValid())
            m_view->triggerAction(m_index, action);
    }
    QStringList keyBindingsForAction(const QString& action) const override {
        const QString key = m_view ? m_view->keyOf(action) : QString();
        return key.isEmpty() ? QStringList() : QStringList{key};
    }

private:
    // A QPointer, because the view may be destroyed before QAccessible deletes this interface.
    QPointer<AccessibleListView> m_view;
    QPersistentModelIndex m_index;
};

// The list: its children are its rows (not the viewport and the scroll bars).
class ListAccessible final : public QAccessibleWidget {
public:
    explicit ListAccessible(AccessibleListView* view)
        : QAccessibleWidget(view, QAccessible::List) {}

    AccessibleListView* view() const { return static_cast<AccessibleListView*>(widget()); }

    // Every model row is a child; the viewport and the scroll bars are not.
    int childCount() const override { return view()->model() ? view()->model()->rowCount() : 0; }
    QAccessibleInterface* child(int index) const override {
        return index >= 0 && index < childCount() ? view()->rowInterface(index) : nullptr;
    }
    int indexOfChild(const QAccessibleInterface* child) const override {
        // Only rows whose parent is this list report a position; anything else gives -1.
        const auto* row = dynamic_cast<const RowAccessible*>(child);
        return row && row->parent() == this ? row->row() : -1;
    }
    QAccessibleInterface* childAt(int x, int y) const override {
        // The point arrives in screen coordinates and is mapped into the viewport before
        // hit-testing.
        const QPoint at = view()->viewport()->mapFromGlobal(QPoint(x, y));
        const QModelIndex index = view()->indexAt(at);
        return index.isValid() ? view()->rowInterface(index.row()) : nullptr;
    }
    // A row has focus only while the view has it.
    QAccessibleInterface* focusChild() const override {
        const QModelIndex current = view()->currentIndex();
        return view()->hasFocus() && current.isValid() ? view()->rowInterface(current.row()) : nullptr;
    }
};

QAccessibleInterface* listFactory(const QString& className, QObject* object) {
    // Answers only for AccessibleListView widgets; returning null for others leaves them to other
    // factories.
    if (className == QLatin1String(AccessibleListView::staticMetaObject.className()) && object &&
        object->isWidgetType())
        return new ListAccessible(static_cast<AccessibleListView*>(object));
    return nullptr;
}

} // namespace

AccessibleListView::AccessibleListView(QWidget* parent)
    : QListView(parent) {
    // The static local installs the factory once per process, when the first view is built.
    static const bool installed = [] {
        QAccessible::installFactory(listFactory);
        return true;
    }();
    Q_UNUSED(installed);
    setFocusPolicy(Qt::StrongFocus);
    setTabKeyNavigation(false); // Tab leaves the list; the arrows move inside it
}

AccessibleListView::~AccessibleListView() {
    // The cached interfaces are deleted by id before the view goes away.
    forgetAllRows();
}

void AccessibleListView::setModel(QAbstractItemModel* model) {
    // Signals from the old model are cut so it can no longer prune or announce on this view.
    if (QAbstractItemModel* old = this->model())
        disconnect(old, nullptr, this, nullptr);
    // The cached rows belong to the old model's indexes, so they are dropped before the switch.
    forgetAllRows();
    QListView::setModel(model);
    if (!model)
        return;
    connect(model, &QAbstractItemModel::rowsRemoved, this, &AccessibleListView::forgetGoneRows);
    connect(model, &QAbstractItemModel::modelReset, this, &AccessibleListView::forgetAllRows);
    connect(model, &QAbstractItemModel::dataChanged, this, &AccessibleListView::announceChanges);
}

// Returns the cached interface for the row, or creates and registers one; out-of-range rows and no
// model give null.
QAccessibleInterface* AccessibleListView::rowInterface(int row) {
    const QModelIndex index = model() ? model()->index(row, 0, rootIndex()) : QModelIndex();
    if (!index.isValid())
        return nullptr;
    const QPersistentModelIndex key(index);
    if (const auto it = m_rows.constFind(key); it != m_rows.constEnd())
        return QAccessible::accessibleInterface(it.value());
    auto* iface = new RowAccessible(this, index);
    // QAccessible owns the registered interface; only its id is kept here.
    m_rows.insert(key, QAccessible::registerAccessibleInterface(iface));
    return iface;
}

void AccessibleListView::forgetGoneRows() {
    // After rowsRemoved, the removed rows' persistent indexes are invalid; exactly those
    // interfaces are deleted.
    for (auto it = m_rows.begin(); it != m_rows.end();) {
        if (it.key().isValid()) {
            ++it;
            continue;
        }
        QAccessible::deleteAccessibleInterface(it.value());
        it = m_rows.erase(it);
    }
}

void AccessibleListView::forgetAllRows() {
    for (const QAccessible::Id id : std::as_const(m_rows))
        QAccessible::deleteAccessibleInterface(id);
    m_rows.clear();
}

void AccessibleListView::announceChanges(const QModelIndex& first, const QModelIndex& last) {
    // Without an active assistive tool, no events are sent.
    if (!QAccessible::isActive())
        return;
    for (int row = first.row(); row <= last.row(); ++row) {
        // Rows never asked for have no interface, so they are skipped.
        const auto it = m_rows.constFind(QPersistentModelIndex(model()->index(row, 0, rootIndex())));
        if (it == m_rows.constEnd())
            continue; // never asked for: nothing to tell
        QAccessibleInterface* iface = QAccessible::accessibleInterface(it.value());
        QAccessible::State changed;
        // Setting checked in the event only marks that state as possibly changed; the reader then
        // asks state() for the new value.
        changed.checked = true;
        QAccessibleStateChangeEvent state(iface, changed);
        QAccessible::updateAccessibility(&state);
        QAccessibleEvent name(iface, QAccessible::NameChanged);
        QAccessible::updateAccessibility(&name);
    }
}

void AccessibleListView::setActionKey(const QString& action, Qt::Key key) {
    // Keyed by key, so each key maps to one action; if an action is bound to several keys, keyOf
    // reports one of them.
    m_actionKeys.insert(key, action);
}

QString AccessibleListView::keyOf(const QString& action) const {
    // The built-in keys are reported first, ahead of any key set by setActionKey.
    if (action == QAccessibleActionInterface::toggleAction())
        return QStringLiteral("Space");
    if (action == QAccessibleActionInterface::pressAction())
        return QStringLiteral("Return");
    if (action == DeleteAction)
        return QStringLiteral("Delete");
    const int key = m_actionKeys.key(action, 0);
    // PortableText names the key, for example "F2" for Qt::Key_F2.
    return key ? QKeySequence(key).toString(QKeySequence::PortableText) : QString();
}

void AccessibleListView::triggerAction(const QModelIndex& index, const QString& action) {
    // An invalid index or an action the row does not list is ignored.
    if (!index.isValid() || !index.data(ActionsRole).toStringList().contains(action))
        return;
    emit actionTriggered(index, action);
}

void AccessibleListView::keyPressEvent(QKeyEvent* event) {
    // The keypad modifier is dropped so keypad Enter counts as Enter with no modifier.
    const Qt::KeyboardModifiers mods = event->modifiers() & ~Qt::KeypadModifier;
    QString action;
    if (mods == Qt::NoModifier) {
        switch (event->key()) {
        case Qt::Key_Space:
            action = QAccessibleActionInterface::toggleAction();
            break;
        case Qt::Key_Return:
        case Qt::Key_Enter:
            action = QAccessibleActionInterface::pressAction();
            break;
        case Qt::Key_Delete:
            action = DeleteAction;
            break;
        default:
            // Keys set by setActionKey act only without modifiers, like the built-in ones.
            action = m_actionKeys.value(event->key());
            break;
        }
    }
    // Keys with no action fall through to the list's own handling, such as arrow navigation.
    if (action.isEmpty()) {
        QListView::keyPressEvent(event);
        return;
    }
    // The key is accepted even when the current row does not offer the action.
    triggerAction(currentIndex(), action);
    event->accept();
}

void AccessibleListView::focusInEvent(QFocusEvent* event) {
    // Tabbing in lands on a row, so the first arrow key or Space acts at once.
    if (model() && !currentIndex().isValid() && model()->rowCount(rootIndex()) > 0)
        setCurrentIndex(model()->index(0, 0, rootIndex()));
    QListView::focusInEvent(event);
    // The current row is scrolled into view, so a focused row is always on screen.
    if (currentIndex().isValid())
        scrollTo(currentIndex());
}

} // namespace mireva
