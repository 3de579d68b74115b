#pragma once

#include "sync/SyncPolicy.h"

namespace mireva::test {

// Merge rules shaped like those of the task and note lists.
inline SyncPolicy taskLikePolicy() {
    SyncPolicy p;
    p.textFields = {QStringLiteral("text")};
    p.markedField = QStringLiteral("text");
    p.copyOmits = {QStringLiteral("sms_reminder"), QStringLiteral("reminder_offset"),
                   QStringLiteral("sms_sent")};
    p.fieldGroups = {{QStringLiteral("completed"), QStringLiteral("completedAt")},
                     {QStringLiteral("timerDuration"), QStringLiteral("timerRemaining"),
                      QStringLiteral("timerIsRunning"), QStringLiteral("timerLastStartedAt")}};
    p.firstSync = SyncPolicy::FirstSync::KeepLocalRecords;
    // Signed in as user "7": a task another user assigned follows the service.
    p.followsService = [](const QJsonObject& record) {
        const QJsonValue assigner = record.value(QLatin1String("assigner_id"));
        return assigner.isString() && assigner.toString() != QLatin1String("7");
    };
    return p;
}

inline SyncPolicy noteLikePolicy() {
    SyncPolicy p;
    p.textFields = {QStringLiteral("title"), QStringLiteral("content")};
    p.markedField = QStringLiteral("title");
    p.firstSync = SyncPolicy::FirstSync::PreferService;
    return p;
}

} // namespace mireva::test
