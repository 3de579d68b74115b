#pragma once

#include "core/Clock.h"
#include "core/PersistedStore.h"
#include "notes/Note.h"

#include <QList>
#include <QPointer>
#include <QStringList>

#include <functional>
#include <optional>

namespace mireva {

class SettingsStore;
class SoundPlayer;

// The changed fields of an edit: the title, the body, or both.
struct NoteChanges {
    std::optional<QString> title;
    std::optional<QString> content;
};

// One window's notes, persisted under "korvix-note-storage" (the note list as a record list). Every operation
// is a synchronous change that is written at once. Adding and deleting a note schedule an upload (syncNotes)
// 100 ms later, each its own timer; edits share one 2-second timer, so a burst of edits, of one note or
// several, gives one upload. Every local change of a note moves its updatedAt to now, which is also the
// change time the list merge compares.
class NoteStore final : public PersistedStore {
    Q_OBJECT
public:
    static constexpr int UploadDelayMs = 100;
    static constexpr int EditUploadDelayMs = 2000;
    static constexpr QLatin1String InitialNoteId{"1"};

    // settings supplies the chosen add sound and may be null ("ding"); sounds may be null
    // (silent). clock, settings and sounds outlive the store.
    NoteStore(StorageView* storage, Clock* clock, const SettingsStore* settings = nullptr,
              SoundPlayer* sounds = nullptr, QObject* parent = nullptr);
    ~NoteStore() override;

    // The note of a fresh installation and of a sign-out.
    static Note initialNote(qint64 nowMs);
    static QString initialContent();

    const QList<Note>& notes() const { return m_notes; }
    std::optional<Note> note(const QString& id) const;
    std::optional<QString> selectedNoteId() const { return m_selectedNoteId; }
    // The note whose id is selectedNoteId; none when nothing is selected or it is gone.
    std::optional<Note> selectedNote() const;
    bool isSyncing() const { return m_isSyncing; }

    // Returns the new note's id.
    QString addNote();
    void deleteNote(const QString& id);
    void selectNote(const std::optional<QString>& id);
    void updateNote(const QString& id, const NoteChanges& changes);
    void clearNotes();
    // Keeps a version of a note that would otherwise be lost (the editor's text written on a
    // body that changed meanwhile): a new note right after the source, its title marked as a
    // conflict copy, selected. Returns its id; none when the source is gone.
    std::optional<QString> addConflictCopy(const QString& sourceId, const QString& content);

    // For the service binding: the whole list from a download or a merge (each record
    // repaired, none dropped; not a local change: nothing is uploaded), and the flag.
    void replaceNotes(const QList<QJsonObject>& records);
    void setSyncing(bool syncing);
    // The binding's merge kept both versions of notes edited on two devices: tells the views.
    void announceConflictCopies(const QStringList& ids) { emit conflictCopiesMade(ids); }

    // Upload and download through the hooks the window's binding sets (nothing without one).
    void syncNotes();
    void fetchNotes();
    void setSyncHook(std::function<void()> hook) { m_syncHook = std::move(hook); }
    // A change waits for its upload timer: the synchroniser has not heard of it yet.
    bool hasUploadScheduled() const { return m_uploadsScheduled > 0 || m_editUpload != Clock::NoTimer; }
    void setFetchHook(std::function<void()> hook) { m_fetchHook = std::move(hook); }
    // The window's player of the add sound (none: silent); it outlives the store.
    void setSoundPlayer(SoundPlayer* sounds) { m_sounds = sounds; }

signals:
    // Copies holding the other version of notes changed in two places at once.
    void conflictCopiesMade(const QStringList& ids);

protected:
    QJsonObject toState() const override;
    void applyState(const QJsonObject& fields) override;
    void writeState(json::ObjectWriter& writer) const override;
    QLatin1String recordListField() const override;
    QList<StoredRecord> records() const override;
    std::any prepareRecords(const QList<StoredRecord>& records) override;
    void applyPrepared(const std::any& prepared) override;

private:
    int indexOf(const QString& id) const;
    // An id not in use, from the clock.
    QString freeId() const;
    // Repairs outside records, keeping the held Note (and its cached text) where the record
    // did not change; a note without an id, or with one seen before, gets a new one.
    // texts, when given, are the records' stored texts (kept with the notes they read as).
    QList<Note> fromRecords(const QList<QJsonObject>& records, const QList<QByteArray>& texts = {}) const;
    void scheduleUpload();

    Clock* m_clock;
    QPointer<const SettingsStore> m_settings;
    SoundPlayer* m_sounds;
    std::function<void()> m_syncHook;
    std::function<void()> m_fetchHook;
    Clock::TimerId m_editUpload = Clock::NoTimer;
    int m_uploadsScheduled = 0;

    QList<Note> m_notes;
    std::optional<QString> m_selectedNoteId;
    bool m_isSyncing = false;
};

} // namespace mireva
