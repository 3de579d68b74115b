#include "notes/NoteListModel.h"

#include "notes/NoteStore.h"

#include <QDateTime>
#include <QLocale>

#include <algorithm>
#include <numeric>

namespace mireva {

NoteListModel::NoteListModel(NoteStore& store, QObject* parent)
    : QAbstractListModel(parent)
    , m_store(store) {
    rebuild();
    connect(&store, &NoteStore::changed, this, &NoteListModel::rebuild);
}

QString NoteListModel::previewOf(const QString& content) {
    QString text;
    text.reserve(content.size());
    qsizetype i = 0;
    while (i < content.size()) {
        const QChar c = content.at(i);
        if (c == u'<') {
            const qsizetype end = content.indexOf(u'>', i + 1);
            if (end >= 0) {
                i = end + 1;
                continue;
            }
        }
        text.append(c);
        ++i;
    }
    if (text.contains(u'&')) {
        text.replace(QLatin1String("&lt;"), QLatin1String("<"))
            .replace(QLatin1String("&gt;"), QLatin1String(">"))
            .replace(QLatin1String("&quot;"), QLatin1String("\""))
            .replace(QLatin1String("&#39;"), QLatin1String("'"))
            .replace(QLatin1String("&nbsp;"), QString(QChar(0xa0)))
            .replace(QLatin1String("&amp;"), QLatin1String("&"));
    }
    return text;
}

int NoteListModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : int(m_rows.size());
}

QVariant NoteListModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || index.row() >= int(m_rows.size()))
        return {};
    const Row& row = m_rows[size_t(index.row())];
    const auto date = [&] {
        return QLocale::system().toString(QDateTime::fromMSecsSinceEpoch(row.updatedAt).date(),
                                          QLocale::ShortFormat);
    };
    const auto preview = [&] {
        return row.preview.trimmed().isEmpty() ? QStringLiteral("记录你的思绪...") : row.preview;
    };
    switch (role) {
    case Qt::DisplayRole:
    case TitleRole:
        return row.title.isEmpty() ? QStringLiteral("无标题便签") : row.title;
    case Qt::AccessibleTextRole:
        return data(index, TitleRole).toString();
    case Qt::AccessibleDescriptionRole:
        return preview() + QStringLiteral("，修改于 ") + date();
    case IdRole:
        return row.id;
    case PreviewRole:
        return preview();
    case DateRole:
        return date();
    case UpdatedAtRole:
        return row.updatedAt;
    case SelectedRole:
        return row.selected;
    default:
        return {};
    }
}

QHash<int, QByteArray> NoteListModel::roleNames() const {
    QHash<int, QByteArray> names = QAbstractListModel::roleNames();
    names.insert(IdRole, "noteId");
    names.insert(TitleRole, "title");
    names.insert(PreviewRole, "preview");
    names.insert(DateRole, "date");
    names.insert(UpdatedAtRole, "updatedAt");
    names.insert(SelectedRole, "selected");
    return names;
}

int NoteListModel::rowOf(const QString& id) const {
    for (size_t i = 0; i < m_rows.size(); ++i)
        if (m_rows[i].id == id)
            return int(i);
    return -1;
}

QString NoteListModel::idAt(int row) const {
    return row >= 0 && row < int(m_rows.size()) ? m_rows[size_t(row)].id : QString();
}

void NoteListModel::rebuild() {
    const QList<Note>& notes = m_store.notes();
    std::vector<qint64> times(size_t(notes.size()));
    for (qsizetype i = 0; i < notes.size(); ++i)
        times[size_t(i)] = notes.at(i).updatedAt();
    std::vector<int> order(size_t(notes.size()));
    std::iota(order.begin(), order.end(), 0);
    std::stable_sort(order.begin(), order.end(),
                     [&](int a, int b) { return times[size_t(a)] > times[size_t(b)]; });

    // Previews are the costly part; a note whose body did not change keeps its preview.
    QHash<QString, const Row*> held;
    held.reserve(qsizetype(m_rows.size()));
    for (const Row& row : m_rows)
        held.insert(row.id, &row);
    const std::optional<QString> selected = m_store.selectedNoteId();
    std::vector<Row> next;
    next.reserve(order.size());
    for (const int i : order) {
        const Note& note = notes.at(i);
        Row row;
        row.id = note.id();
        row.title = note.title();
        row.content = note.content();
        const Row* before = held.value(row.id);
        row.preview = before && before->content == row.content ? before->preview : previewOf(row.content);
        row.updatedAt = times[size_t(i)];
        row.selected = selected == row.id;
        next.push_back(std::move(row));
    }

    const bool sameIds =
        next.size() == m_rows.size() &&
        std::all_of(next.begin(), next.end(), [&](const Row& r) { return held.contains(r.id); });
    if (!sameIds) {
        beginResetModel();
        m_rows = std::move(next);
        endResetModel();
        return;
    }
    bool moved = false;
    for (size_t i = 0; i < next.size() && !moved; ++i)
        moved = next[i].id != m_rows[i].id;
    if (moved) {
        emit layoutAboutToBeChanged({}, QAbstractItemModel::VerticalSortHint);
        const QModelIndexList before = persistentIndexList();
        QModelIndexList after;
        after.reserve(before.size());
        QHash<QString, int> rowOfId;
        for (size_t i = 0; i < next.size(); ++i)
            rowOfId.insert(next[i].id, int(i));
        for (const QModelIndex& index : before)
            after.append(this->index(rowOfId.value(m_rows[size_t(index.row())].id)));
        m_rows = std::move(next);
        changePersistentIndexList(before, after);
        emit layoutChanged({}, QAbstractItemModel::VerticalSortHint);
        return;
    }
    int first = -1;
    int last = -1;
    for (size_t i = 0; i < next.size(); ++i) {
        if (!next[i].sameData(m_rows[i])) {
            if (first < 0)
                first = int(i);
            last = int(i);
        }
    }
    m_rows = std::move(next);
    if (first >= 0)
        emit dataChanged(index(first), index(last));
}

} // namespace mireva
