#pragma once

#include <QAccessible>
#include <QHash>
#include <QListView>
#include <QPersistentModelIndex>

namespace mireva {

// A list view that a keyboard and a screen reader can work, for lists whose rows are
// painted by a delegate. Up/Down (and Home, End, Page Up/Down) move between rows; Space,
// Enter and Delete run the row's toggle, press and delete actions, and further keys the
// owner gives further actions (setActionKey). A screen reader reads
// each row as a list item: its name (Qt::AccessibleTextRole, else the display text), its
// description (Qt::AccessibleDescriptionRole), a checked state where the model marks the
// row Qt::ItemIsUserCheckable, and the actions the model lists for it, which it can run.
class AccessibleListView : public QListView {
    Q_OBJECT
public:
    enum Role {
        // QStringList: the actions a row offers (toggleAction(), pressAction(), DeleteAction).
        ActionsRole = Qt::UserRole + 0x4000,
        // QStringList: what a screen reader calls each of them, in the same order.
        ActionLabelsRole,
    };
    static inline const QString DeleteAction = QStringLiteral("Delete");

    explicit AccessibleListView(QWidget* parent = nullptr);
    ~AccessibleListView() override;

    void setModel(QAbstractItemModel* model) override;

    // A plain key (no modifier) that runs one of the model's own actions on the current row.
    void setActionKey(const QString& action, Qt::Key key);
    // The key of an action, as a screen reader names it ("Space", "Return", "T"); empty when
    // it has none.
    QString keyOf(const QString& action) const;

    // Runs a row's action, as its key or a screen reader does; nothing when the row does
    // not offer it.
    void triggerAction(const QModelIndex& index, const QString& action);

    // The accessible interface of a row (made once per row and kept while the row lives).
    QAccessibleInterface* rowInterface(int row);

signals:
    void actionTriggered(const QModelIndex& index, const QString& action);

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;

private:
    void forgetGoneRows();
    void forgetAllRows();
    void announceChanges(const QModelIndex& first, const QModelIndex& last);

    QHash<QPersistentModelIndex, QAccessible::Id> m_rows;
    QHash<int, QString> m_actionKeys; // key → action
};

} // namespace mireva
