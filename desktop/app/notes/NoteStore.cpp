/*
 * Holds one window's notes and the selected note's id, and persists them through the
 * PersistedStore overrides. Local operations change m_notes, call commit() and then start clock
 * timers that call syncNotes, which reaches the sync binding through its hook. Downloaded or
 * merged lists come in through replaceNotes or the stored state and pass through fromRecords,
 * which repairs each record and gives every note a distinct id. The selection is kept only as an
 * id, so it can name a note that is gone; selectedNote() then returns none.
 */
#include "notes/NoteStore.h"

#include "core/Json.h"
#include "core/LocalStorage.h"
#include "core/SettingsStore.h"
#include "core/StoreKeys.h"
#include "notes/NoteTitle.h"
#include "sound/SoundPlayer.h"
#include "sync/SyncPolicy.h"

#include <QHash>
#include <QJsonArray>
#include <QSet>

namespace mireva {

namespace {
constexpr QLatin1String Notes("notes");
constexpr QLatin1String SelectedNoteId("selectedNoteId");
constexpr QLatin1String IsSyncing("isSyncing");
} // namespace

NoteStore::NoteStore(StorageView* storage, Clock* clock, const SettingsStore* settings, SoundPlayer* sounds,
                     QObject* parent)
    : PersistedStore(keys::Notes, {Notes, SelectedNoteId, IsSyncing}, storage, parent)
    , m_clock(clock)
    , m_settings(settings)
    , m_sounds(sounds)
    , m_notes{initialNote(clock->nowMs())}
    , m_selectedNoteId(QString(InitialNoteId)) {
    // hydrate() is called here, not in the base constructor, so its calls to the virtual overrides
    // reach NoteStore's versions; the members already hold the initial note and its selection.
    hydrate();
}

NoteStore::~NoteStore() = default;

QString NoteStore::initialContent() {
    return QStringLiteral("<p>这是一个<strong>富文本</strong>便签，支持快捷 Markdown（如输入 <code># "
                          "</code> 然后空格，即可创建大标题）。系统会自动保存！</p>");
}

Note NoteStore::initialNote(qint64 nowMs) {
    return Note(QString(InitialNoteId), QStringLiteral("使用提示"), initialContent(), nowMs);
}

std::optional<Note> NoteStore::note(const QString& id) const {
    const int i = indexOf(id);
    if (i < 0)
        return std::nullopt;
    return m_notes.at(i);
}

std::optional<Note> NoteStore::selectedNote() const {
    if (!m_selectedNoteId)
        return std::nullopt;
    return note(*m_selectedNoteId);
}

int NoteStore::indexOf(const QString& id) const {
    for (int i = 0; i < m_notes.size(); ++i)
        if (m_notes.at(i).id() == id)
            return i;
    return -1;
}

QString NoteStore::freeId() const {
    // Two adds in one millisecond would otherwise share an id, and a list matched by id
    // loses one of them.
    QSet<QString> used;
    for (const Note& n : m_notes)
        used.insert(n.id());
    // Ids count up from the clock's milliseconds. Example: with the clock at 5000 and notes "5000"
    // and "5001" held, the new id is "5002".
    qint64 id = m_clock->nowMs();
    while (used.contains(QString::number(id)))
        ++id;
    return QString::number(id);
}

QJsonObject NoteStore::toState() const {
    QJsonArray notes;
    for (const Note& n : m_notes)
        notes.append(n.json());
    return QJsonObject{
        {Notes, notes},
        {SelectedNoteId, m_selectedNoteId ? QJsonValue(*m_selectedNoteId) : QJsonValue()},
        {IsSyncing, m_isSyncing},
    };
}

void NoteStore::writeState(json::ObjectWriter& w) const {
    // The notes member is handed to markRecordList instead of being written inline; records()
    // supplies each note's text and object.
    markRecordList(w.key(Notes));
    w.member(SelectedNoteId, m_selectedNoteId ? QJsonValue(*m_selectedNoteId) : QJsonValue());
    w.member(IsSyncing, m_isSyncing);
}

QLatin1String NoteStore::recordListField() const {
    return Notes;
}

QList<StoredRecord> NoteStore::records() const {
    QList<StoredRecord> out;
    out.reserve(m_notes.size());
    for (const Note& n : m_notes)
        out.append(StoredRecord{n.jsonText(), n.json(), true});
    return out;
}

std::any NoteStore::prepareRecords(const QList<StoredRecord>& stored) {
    QList<QJsonObject> records;
    QList<QByteArray> texts;
    for (const StoredRecord& record : stored) {
        if (!record.isObject)
            continue; // anything else holds no note to keep
        // A record read from the file comes as its text only.
        records.append(record.object.isEmpty() ? json::parseObject(record.text).value_or(QJsonObject())
                                               : record.object);
        // texts grows in step with records, so index i of each names the same entry.
        texts.append(record.text);
    }
    return fromRecords(records, texts);
}

void NoteStore::applyPrepared(const std::any& prepared) {
    // A prepared value of any other type leaves the notes unchanged.
    if (const auto* notes = std::any_cast<QList<Note>>(&prepared))
        m_notes = *notes;
}

QList<Note> NoteStore::fromRecords(const QList<QJsonObject>& records, const QList<QByteArray>& texts) const {
    QHash<QString, qsizetype> held;
    // held maps each current id to its index. It lets unchanged notes be reused, and it keeps
    // fresh ids clear of ids already held.
    for (qsizetype i = 0; i < m_notes.size(); ++i)
        held.insert(m_notes.at(i).id(), i);
    QList<Note> out;
    out.reserve(records.size());
    QSet<QString> ids;
    qint64 nextId = m_clock->nowMs();
    for (qsizetype i = 0; i < records.size(); ++i) {
        bool mended = false;
        Note note = Note::repaired(records.at(i), &mended);
        if (!mended && i < texts.size())
            note = Note(records.at(i), texts.at(i)); // the same record, its text known
        const QString id = note.id();
        // Only the first of several records with the same id keeps it. Example: ids "a", "a" and
        // "" with the clock at 9000, none held, come out as "a", "9000" and "9001".
        if (id.isEmpty() || ids.contains(id)) {
            // The note stays; only its identity is new.
            while (ids.contains(QString::number(nextId)) || held.contains(QString::number(nextId)))
                ++nextId;
            note.set(Note::IdField, QString::number(nextId++));
        } else if (const auto it = held.constFind(id); it != held.constEnd() && m_notes.at(*it) == note) {
            note = m_notes.at(*it);
        }
        ids.insert(note.id());
        out.append(std::move(note));
    }
    return out;
}

void NoteStore::applyState(const QJsonObject& f) {
    const QJsonValue notes = f.value(Notes);
    // A missing or non-array notes field leaves the current notes in place; the selection and the
    // flag are still read.
    if (notes.isArray()) {
        QList<QJsonObject> records;
        const QJsonArray array = notes.toArray();
        for (const QJsonValue& v : array)
            if (v.isObject()) // anything else holds no note to keep
                records.append(v.toObject());
        m_notes = fromRecords(records);
    }
    json::read(f, SelectedNoteId, m_selectedNoteId);
    json::read(f, IsSyncing, m_isSyncing);
}

QString NoteStore::addNote() {
    const qint64 now = m_clock->nowMs();
    const QString id = freeId();
    // Prepending keeps the newest note at the top.
    m_notes.prepend(Note(id, notetitle::newNoteTitle(), QString(), now));
    m_selectedNoteId = id;
    commit();
    if (m_sounds)
        m_sounds->play(m_settings ? m_settings->notificationSound() : QStringLiteral("ding"));
    scheduleUpload();
    return id;
}

void NoteStore::deleteNote(const QString& id) {
    const int i = indexOf(id);
    if (i >= 0)
        m_notes.removeAt(i);
    // The optional compares false when nothing is selected, so only a selection of this very note
    // is cleared.
    if (m_selectedNoteId == id)
        m_selectedNoteId.reset();
    // This commits and schedules an upload even when no note had this id.
    commit();
    scheduleUpload();
}

void NoteStore::selectNote(const std::optional<QString>& id) {
    m_selectedNoteId = id;
    commit();
}

void NoteStore::updateNote(const QString& id, const NoteChanges& changes) {
    const int i = indexOf(id);
    if (i >= 0) {
        Note& n = m_notes[i];
        if (changes.title)
            n.set(Note::TitleField, *changes.title);
        if (changes.content)
            n.set(Note::ContentField, *changes.content);
        // updatedAt moves for a title-only change too. An unknown id still commits and restarts
        // the timer.
        n.set(Note::UpdatedAtField, m_clock->nowMs());
    }
    commit();
    // Stopping the pending timer before starting a new one folds a burst of edits into one upload,
    // 2000 ms after the last edit.
    m_clock->stop(m_editUpload);
    m_editUpload = m_clock->singleShot(EditUploadDelayMs, this, [this] {
        // The id is cleared before syncNotes, so hasUploadScheduled no longer counts this edit
        // during the upload.
        m_editUpload = Clock::NoTimer;
        syncNotes();
    });
}

std::optional<QString> NoteStore::addConflictCopy(const QString& sourceId, const QString& content) {
    const int i = indexOf(sourceId);
    if (i < 0)
        return std::nullopt;
    const QString title = m_notes.at(i).title();
    QJsonObject record = m_notes.at(i).json(); // fields of other clients go with it
    const QString id = freeId();
    record.insert(Note::IdField, id);
    record.insert(Note::TitleField,
                  (title.isEmpty() ? QStringLiteral("无标题便签") : title) + SyncPolicy::ConflictMark);
    record.insert(Note::ContentField, content);
    record.insert(Note::UpdatedAtField, m_clock->nowMs());
    // The copy goes right after its source, so it sits beside it in the list.
    m_notes.insert(i + 1, Note(std::move(record)));
    m_selectedNoteId = id;
    commit();
    scheduleUpload();
    return id;
}

void NoteStore::clearNotes() {
    // The store resets to the single initial note without scheduling an upload.
    m_notes = {initialNote(m_clock->nowMs())};
    m_selectedNoteId = QString(InitialNoteId);
    commit();
}

void NoteStore::replaceNotes(const QList<QJsonObject>& records) {
    m_notes = fromRecords(records);
    commit();
}

void NoteStore::setSyncing(bool syncing) {
    m_isSyncing = syncing;
    commit();
}

void NoteStore::syncNotes() {
    if (m_syncHook)
        m_syncHook();
}

void NoteStore::fetchNotes() {
    if (m_fetchHook)
        m_fetchHook();
}

void NoteStore::scheduleUpload() {
    // The timer's id is not kept, so this upload cannot be stopped; the counter tells
    // hasUploadScheduled how many are pending.
    ++m_uploadsScheduled;
    m_clock->singleShot(UploadDelayMs, this, [this] {
        --m_uploadsScheduled;
        syncNotes();
    });
}

} // namespace mireva
