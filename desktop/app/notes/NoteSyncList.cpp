/*
 * Presents the note store to the list synchroniser: its notes are read out as records, and a
 * merged list is written back through replaceNotes.
 */
#include "notes/NoteSyncList.h"

#include "notes/NoteStore.h"

namespace mireva {

SyncPolicy NoteSyncList::policy() {
    SyncPolicy p;
    p.textFields = {QString(Note::TitleField), QString(Note::ContentField)};
    p.markedField = QString(Note::TitleField);
    // On a first sync, notes that only this device has are kept; the title is the field that marks
    // a conflict copy.
    p.firstSync = SyncPolicy::FirstSync::KeepLocalRecords;
    return p;
}

SyncList NoteSyncList::records() const {
    QList<SyncRecord> records;
    records.reserve(m_store.notes().size());
    for (const Note& note : m_store.notes())
        records.append(SyncRecord(note.json()));
    return SyncList(std::move(records));
}

void NoteSyncList::replaceRecords(const SyncList& records) {
    QList<QJsonObject> list;
    list.reserve(records.size());
    for (const SyncRecord& record : records)
        list.append(record.json());
    m_store.replaceNotes(list);
}

} // namespace mireva
