#pragma once

#include <QJsonObject>
#include <QJsonValue>
#include <QList>
#include <QString>

#include <optional>

namespace mireva {

// One collaborator as the service lists it. The id stays as the service gave it (a number
// or a text): tasks carry the same value in assignee_id and assigner_id.
struct TeamMember {
    QJsonValue id;
    QString name;
    std::optional<QString> phone;
    QString avatar; // address of the picture

    // The id in its text form ("42" for the number 42), for lookups by a task's field.
    QString idText() const;

    static TeamMember fromJson(const QJsonObject& object);

    friend bool operator==(const TeamMember&, const TeamMember&) = default;
};

// An id as text: a number in its decimal form, a text as it is, anything else empty.
QString memberIdText(const QJsonValue& id);

} // namespace mireva
