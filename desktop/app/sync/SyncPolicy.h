#pragma once

#include <QJsonObject>
#include <QList>
#include <QString>
#include <QStringList>

#include <functional>

namespace mireva {

// What a merge needs to know about one kind of list (tasks, notes) beyond ids and
// change times. The list's binding fills it in.
struct SyncPolicy {
    // Appended to the marked field of the record that keeps the losing side of a text
    // edited on two devices, so the user sees that something collided.
    static inline const QString ConflictMark = QStringLiteral("（冲突副本）");

    // The first download of a signed-in list that has no agreed base yet (a fresh
    // installation, or the list a sign-out left behind).
    enum class FirstSync {
        KeepLocalRecords, // records only this device has are kept and uploaded
        PreferService,    // a non-empty service list replaces the local one
    };

    // Fields holding what the user wrote. When one of them was edited on both sides to
    // different values, the later record wins and the other side's version is kept as
    // a copy marked with ConflictMark.
    QStringList textFields;
    // The field of such a copy that gets the mark appended.
    QString markedField;
    // Fields such a copy leaves out (a reminder that must not fire twice, for instance).
    QStringList copyOmits;
    // Fields that only make sense together; a merge takes each group whole from one side.
    QList<QStringList> fieldGroups;
    FirstSync firstSync = FirstSync::KeepLocalRecords;
    // Records that only the service changes (a task another user assigned): the service's
    // copy always wins, and one the service no longer lists is dropped. May be empty.
    std::function<bool(const QJsonObject&)> followsService;
};

} // namespace mireva
