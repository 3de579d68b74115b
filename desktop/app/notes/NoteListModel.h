#pragma once

#include <QAbstractListModel>
#include <QHash>
#include <QString>

#include <vector>

namespace mireva {

class NoteStore;

// The rows of the note list: every note of the store, the most recently changed first (equal
// times keep the store's order), with what a row shows of it. A change of the store that only
// re-sorts or changes rows is told as a layout change or data change, so the view keeps its
// current row and scroll position; adds and deletes reset the rows.
class NoteListModel : public QAbstractListModel {
    Q_OBJECT
public:
    enum Role {
        IdRole = Qt::UserRole + 1,
        TitleRole,   // the title, or "无标题便签"
        PreviewRole, // the body without tags, or "记录你的思绪..."
        DateRole,    // the day of the last change in the system's short date format
        UpdatedAtRole,
        SelectedRole,
    };

    explicit NoteListModel(NoteStore& store, QObject* parent = nullptr);

    // The body as a row previews it: every run from "<" to the next ">" removed, and the
    // entities the note writer produces turned back into their characters.
    static QString previewOf(const QString& content);

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QHash<int, QByteArray> roleNames() const override;

    int rowOf(const QString& id) const;
    QString idAt(int row) const;

    // Re-reads the store (done on every change of it).
    void rebuild();

private:
    struct Row {
        QString id;
        QString title;
        QString content; // what preview was made from
        QString preview;
        qint64 updatedAt = 0;
        bool selected = false;
        bool sameData(const Row& o) const {
            return title == o.title && preview == o.preview && updatedAt == o.updatedAt &&
                   selected == o.selected;
        }
    };

    NoteStore& m_store;
    std::vector<Row> m_rows;
};

} // namespace mireva
