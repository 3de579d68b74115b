#pragma once

#include "SyncList.h"

#include <QString>

#include <functional>

namespace mireva {

// How one request of a list synchronisation ended.
struct SyncAnswer {
    enum class Status {
        Ok,
        PreconditionFailed, // the upload's revision is no longer the service's: nothing changed
        Unauthorized,       // the sign-in has expired
        Failed,             // no connection, or an error status: worth trying again later
        Dropped,            // the session ended while the request was under way
    };

    Status status = Status::Failed;
    QString etag;     // Ok: the list's revision now; empty when the service names none
    SyncList records; // Ok answer of a download: the service's list
    QString failure;  // Failed: what went wrong, for the log
};

// The service side of one list (tasks, notes), implemented by the list's binding over
// the service client. Each call answers exactly once, through done, possibly before it
// returns.
class SyncEndpoint {
public:
    using Done = std::function<void(SyncAnswer)>;

    virtual ~SyncEndpoint() = default;

    // Fetches the service's whole list and its revision.
    virtual void download(Done done) = 0;
    // Replaces the service's list by records, only if its revision is still ifMatch
    // (no condition when ifMatch is empty). The binding leaves out of the request what
    // the service does not take from this user (tasks someone else assigned).
    virtual void upload(const SyncList& records, const QString& ifMatch, Done done) = 0;
};

// The device side of one list: the store that holds it.
class SyncLocalList {
public:
    virtual ~SyncLocalList() = default;

    virtual SyncList records() const = 0;
    // Puts a merged list into the store (and so into storage). This is no local change:
    // the binding must not report it back to the engine.
    virtual void replaceRecords(const SyncList& records) = 0;
};

} // namespace mireva
