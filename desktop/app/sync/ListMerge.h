#pragma once

#include "SyncList.h"
#include "SyncPolicy.h"

#include <QStringList>

namespace mireva {

struct ListMergeResult {
    SyncList records;
    bool changesLocal = false;  // records differ from the local list (content or order)
    bool needsUpload = false;   // the service lacks a record, holds another version of one, or
                                // holds one that is gone (records that follow the service aside)
    QStringList conflictCopies; // ids of the copies made for texts edited on both sides
};

// Three-way merge of a list by record id: base is what this device and the service last
// agreed on (null before the first agreement, see SyncPolicy::FirstSync), local what the
// device holds now, remote what the service holds now.
//
// Per record: changed on one side only, that side's version; added on either side, kept;
// deleted on one side and unchanged on the other, deleted; deleted on one side and
// changed on the other, the changed version is kept. Changed on both sides, the record
// with the later change time wins (the service's on a tie), but the fields (or field
// groups) only the other side changed are taken from it, so no edit of a separate field
// is lost; a text field edited on both sides to different texts also keeps the other
// side's whole record as a new record marked SyncPolicy::ConflictMark. A copy's id is
// derived from its content, so merging the same collision again makes no second copy.
//
// Order: the local list's order. A record only the service has is placed after the
// record that precedes it in the service's list, or before the first shared record
// when none precedes it, so an addition at the top of another device's list shows at
// the top here too; with no shared record at all, after the local records. A conflict
// copy follows the record it was split from.
//
// A later local record with an id seen before (or with no id) gets a new id: the service
// refuses a list with duplicate ids.
ListMergeResult mergeLists(const SyncList* base, const SyncList& local, const SyncList& remote,
                           const SyncPolicy& policy);

} // namespace mireva
