/*
 * Fetches pictures by address and caches them. request checks the caches, vets the address with
 * allowedUrl, and starts a GET; finish then decodes the reply into m_pictures or adds the address
 * to m_failed, and emits loaded or failed. An address sits in m_pending while its fetch runs. A
 * failed or refused address is never fetched again for the life of the loader.
 */
#include "AvatarLoader.h"

#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>

namespace mireva {

namespace {

// Pictures are small; a larger answer is not a picture worth decoding.
constexpr qint64 MaxPictureBytes = 512 * 1024;

bool isWebScheme(const QUrl& url) {
    return url.scheme() == QLatin1String("http") || url.scheme() == QLatin1String("https");
}

} // namespace

AvatarLoader::AvatarLoader(const QString& serviceBaseUrl, QObject* parent)
    : QObject(parent)
    , m_base(serviceBaseUrl.endsWith(QLatin1Char('/')) ? serviceBaseUrl : serviceBaseUrl + QLatin1Char('/'))
    , m_network(new QNetworkAccessManager(this)) {
    // Redirects are followed only within the same origin, so a reply cannot lead the fetch to
    // another host.
    m_network->setRedirectPolicy(QNetworkRequest::SameOriginRedirectPolicy);
}

QUrl AvatarLoader::allowedUrl(const QString& address) const {
    const QString trimmed = address.trimmed();
    // If the base is not a valid http or https URL, every address is refused.
    if (trimmed.isEmpty() || !m_base.isValid() || !isWebScheme(m_base))
        return {};
    const QUrl given(trimmed, QUrl::StrictMode);
    if (!given.isValid())
        return {};
    const QUrl url = given.isRelative() ? m_base.resolved(given) : given;
    // Any user info in the address is refused.
    if (!isWebScheme(url) || !url.userInfo().isEmpty())
        return {};
    const bool sameOrigin = url.scheme() == m_base.scheme() &&
                            url.host().compare(m_base.host(), Qt::CaseInsensitive) == 0 &&
                            url.port(url.scheme() == QLatin1String("https") ? 443 : 80) ==
                                m_base.port(m_base.scheme() == QLatin1String("https") ? 443 : 80);
    return sameOrigin ? url : QUrl();
}

QImage AvatarLoader::picture(const QString& address) const {
    return m_pictures.value(address);
}

void AvatarLoader::request(const QString& address) {
    // Cached, in-flight and failed addresses return at once, so a failure is never retried.
    if (m_pictures.contains(address) || m_pending.contains(address) || m_failed.contains(address))
        return;
    const QUrl url = allowedUrl(address);
    // A refused address fails synchronously: failed is emitted before request returns.
    if (url.isEmpty()) {
        m_failed.insert(address);
        emit failed(address);
        return;
    }
    m_pending.insert(address);
    QNetworkRequest request(url);
    request.setTransferTimeout(15000);
    QNetworkReply* reply = m_network->get(request);
    // The fetch is aborted once more than MaxPictureBytes have arrived; the reply then finishes
    // with an error, and finish records the failure.
    connect(reply, &QNetworkReply::downloadProgress, reply, [reply](qint64 received, qint64) {
        if (received > MaxPictureBytes)
            reply->abort();
    });
    connect(reply, &QNetworkReply::finished, this, [this, reply, address] { finish(reply, address); });
}

void AvatarLoader::finish(QNetworkReply* reply, const QString& address) {
    // deleteLater, because finish runs from the reply's own finished signal.
    reply->deleteLater();
    m_pending.remove(address);
    QImage image;
    // A network error or undecodable data leaves the image null, which counts as failure.
    if (reply->error() == QNetworkReply::NoError)
        image.loadFromData(reply->readAll());
    if (image.isNull()) {
        m_failed.insert(address);
        emit failed(address);
        return;
    }
    m_pictures.insert(address, image);
    emit loaded(address);
}

} // namespace mireva
