#pragma once

#include <QHash>
#include <QImage>
#include <QObject>
#include <QSet>
#include <QString>
#include <QUrl>

class QNetworkAccessManager;
class QNetworkReply;

namespace mireva {

// Fetches the collaborators' pictures and keeps each decoded picture in memory by its
// address, so that redrawing the member list asks the network once per address. Only
// http and https addresses on the service's own origin are fetched: a member record
// comes from other users and must not make this program read files or reach other hosts.
class AvatarLoader final : public QObject {
    Q_OBJECT
public:
    // serviceBaseUrl is the service's base URL; relative picture addresses are resolved
    // against it.
    explicit AvatarLoader(const QString& serviceBaseUrl, QObject* parent = nullptr);

    // The address that would be fetched for address, or an empty URL when it is refused.
    QUrl allowedUrl(const QString& address) const;
    // The decoded picture for address; a null image until it has loaded.
    QImage picture(const QString& address) const;
    bool hasFailed(const QString& address) const { return m_failed.contains(address); }
    // Starts fetching address unless it is cached, on the way, failed before or refused.
    void request(const QString& address);

signals:
    void loaded(const QString& address);
    void failed(const QString& address);

private:
    void finish(QNetworkReply* reply, const QString& address);

    QUrl m_base;
    QNetworkAccessManager* m_network;
    QHash<QString, QImage> m_pictures;
    QSet<QString> m_pending;
    QSet<QString> m_failed;
};

} // namespace mireva
