#pragma once

#include "SyncEndpoint.h"

#include <QJsonObject>
#include <QString>

#include <functional>

namespace mireva {

class ServiceClient;

// A list's two requests on the service: GET <path> answers the whole list with its
// revision in ETag; POST <path>/sync replaces it with the uploaded list, only while
// If-Match still names the service's revision (412 otherwise), and answers the new
// revision in ETag. A background call gives up after ServiceCall::BackgroundTimeoutMs.
class ServiceListEndpoint final : public SyncEndpoint {
public:
    // Which records of the local list go into an upload; none: all of them.
    using UploadFilter = std::function<bool(const QJsonObject& record)>;

    // client outlives the endpoint; path is the list's path, e.g. "/todos".
    ServiceListEndpoint(ServiceClient* client, QString path, UploadFilter uploads = {});

    void download(Done done) override;
    void upload(const SyncList& records, const QString& ifMatch, Done done) override;

private:
    ServiceClient* m_client;
    QString m_path;
    UploadFilter m_uploads;
};

} // namespace mireva
