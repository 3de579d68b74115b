#pragma once

#include <QJsonObject>
#include <QString>

#include <memory>

namespace mireva {

// One note: an open record. The JSON object is the record itself, so fields this program does
// not know (sent by the service or a newer version) survive loading, saving and uploading.
//
// A record read from storage or the service goes through repaired() first: the views need a
// text title and content and a numeric time, and a note that lacks one is still the user's
// note, so it is mended, never dropped.
class Note {
public:
    static constexpr QLatin1String IdField{"id"};
    static constexpr QLatin1String TitleField{"title"};
    static constexpr QLatin1String ContentField{"content"};
    // Also the change time the list merge compares.
    static constexpr QLatin1String UpdatedAtField{"updatedAt"};

    Note() = default;
    // record is taken as it is; see repaired() for outside records.
    explicit Note(QJsonObject record)
        : m_record(std::move(record)) {}
    // A record read from storage with the text it was read from (the record's JSON text).
    Note(QJsonObject record, const QByteArray& text)
        : m_record(std::move(record))
        , m_text(std::make_shared<const QByteArray>(text)) {}
    Note(const QString& id, const QString& title, const QString& content, qint64 updatedAt);

    // The record with title, content and updatedAt of the right types:
    // - title, content: a text stays; a number or a boolean becomes its text; anything else
    //   (absent, null, a list, an object) becomes empty;
    // - updatedAt: a number stays (rounded to whole milliseconds); a text holding a number
    //   becomes that number; otherwise the creation time an id made on a device carries
    //   (milliseconds, see below), else 0 (never changed, sorted last);
    // - id: a number becomes its decimal text; an id that is absent or empty stays so (the
    //   store gives it one).
    // changed is set when anything was mended.
    static Note repaired(QJsonObject record, bool* changed = nullptr);

    const QJsonObject& json() const { return m_record; }
    // The record's compact JSON text (UTF-8), kept until the record changes: the store compares
    // its list with the one last written by these texts, and most notes have not changed.
    const QByteArray& jsonText() const;

    QString id() const { return m_record.value(IdField).toString(); }
    QString title() const { return m_record.value(TitleField).toString(); }
    QString content() const { return m_record.value(ContentField).toString(); }
    qint64 updatedAt() const;

    void set(QLatin1String field, const QJsonValue& value) {
        m_text.reset();
        m_record.insert(field, value);
    }

    friend bool operator==(const Note& a, const Note& b) { return a.m_record == b.m_record; }

private:
    QJsonObject m_record;
    mutable std::shared_ptr<const QByteArray> m_text; // shared by copies of an unchanged record
};

} // namespace mireva
