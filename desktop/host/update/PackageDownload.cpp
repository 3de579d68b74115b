/*
 * Downloads a file into a ".part" file beside its target and renames it into place once complete,
 * resuming a cut download with an HTTP range request. A ".part.json" note ties the part to its URL
 * and to the server's validator, so a part is resumed only for the same URL and the same file.
 * start chooses between a fresh and a resumed download, and request sends the GET. begin opens the
 * part according to the first response, onReadyRead appends bytes and onFinished settles the
 * outcome. Each ending sets m_done and emits finished, with an empty string on success.
 */
#include "PackageDownload.h"

#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QRegularExpression>

namespace mireva {

namespace {

QString partPath(const QString& path) {
    return path + QStringLiteral(".part");
}

QString notePath(const QString& path) {
    return path + QStringLiteral(".part.json");
}

int statusOf(const QNetworkReply* reply) {
    return reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
}

// "bytes FIRST-LAST/SIZE" or "bytes */SIZE"; first is -1 for the second form, size -1 for "*".
struct ContentRange {
    qint64 first = -1;
    qint64 size = -1;
};

std::optional<ContentRange> parseContentRange(const QByteArray& header) {
    static const QRegularExpression form(QStringLiteral(R"(^bytes (?:(\d+)-(\d+)|\*)/(\d+|\*)$)"));
    const QRegularExpressionMatch match = form.match(QString::fromLatin1(header.trimmed()));
    if (!match.hasMatch())
        return std::nullopt;
    ContentRange range;
    if (match.hasCaptured(1))
        range.first = match.captured(1).toLongLong();
    if (match.captured(3) != u'*')
        range.size = match.captured(3).toLongLong();
    return range;
}

} // namespace

PackageDownload::PackageDownload(QNetworkAccessManager* network, const QUrl& url, const QString& path,
                                 std::chrono::milliseconds stallTimeout, QObject* parent)
    : QObject(parent)
    , m_network(network)
    , m_url(url)
    , m_path(path)
    , m_stallTimeout(stallTimeout)
    , m_part(partPath(path)) {}

PackageDownload::~PackageDownload() {
    // Disconnecting before abort keeps the reply's finished signal from reaching this object while
    // it is destroyed.
    if (m_reply) {
        m_reply->disconnect(this);
        m_reply->abort();
        m_reply->deleteLater();
    }
}

void PackageDownload::start() {
    const qint64 have = QFileInfo(m_part.fileName()).size();
    // Without a remembered validator the server cannot confirm that the part belongs to the same
    // file, so the part is thrown away and fetched from the start.
    const bool resumable = have > 0 && !rememberedValidator().isEmpty();
    if (!resumable)
        discardPart();
    m_offset = resumable ? have : 0;
    request(resumable);
}

void PackageDownload::request(bool resume) {
    QNetworkRequest request(m_url);
    // Qt aborts the reply with OperationCanceledError when no data arrives for this long, which
    // onFinished reports as a stall.
    request.setTransferTimeout(int(m_stallTimeout.count()));
    // The bytes as stored, so that ranges count the same bytes on both sides.
    request.setRawHeader("Accept-Encoding", "identity");
    if (resume) {
        request.setRawHeader("Range", "bytes=" + QByteArray::number(m_offset) + '-');
        // If-Range makes the server send the whole file with 200 when the validator no longer
        // matches, and only the rest with 206 when it does.
        request.setRawHeader("If-Range", rememberedValidator());
    }
    m_begun = false;
    m_reply = m_network->get(request);
    connect(m_reply, &QNetworkReply::readyRead, this, &PackageDownload::onReadyRead);
    connect(m_reply, &QNetworkReply::finished, this, &PackageDownload::onFinished);
}

bool PackageDownload::begin() {
    m_begun = true;
    const int status = statusOf(m_reply);
    QIODevice::OpenMode mode = QIODevice::WriteOnly;
    m_total.reset();
    // A 206 is accepted only when it starts exactly at the part's end: with 4096 bytes kept,
    // Content-Range must begin "bytes 4096-".
    if (status == 206 && m_offset > 0) {
        const auto range = parseContentRange(m_reply->rawHeader("Content-Range"));
        if (!range || range->first != m_offset) {
            fail(QStringLiteral("the update server answered another range than asked for (%1)")
                     .arg(QString::fromLatin1(m_reply->rawHeader("Content-Range"))));
            discardPart();
            return false;
        }
        if (range->size >= 0)
            m_total = range->size;
        mode |= QIODevice::Append;
    } else if (status == 200) {
        // A fresh download, or the file changed since the cut one: start over.
        m_offset = 0;
        bool known = false;
        const qint64 length = m_reply->header(QNetworkRequest::ContentLengthHeader).toLongLong(&known);
        if (known && length >= 0)
            m_total = length;
        mode |= QIODevice::Truncate;
    } else {
        fail(QStringLiteral("the update server answered %1 for %2").arg(status).arg(m_url.toDisplayString()));
        return false;
    }
    if (!m_part.open(mode)) {
        fail(QStringLiteral("cannot write %1: %2").arg(m_part.fileName(), m_part.errorString()));
        return false;
    }
    QByteArray validator = m_reply->rawHeader("ETag");
    // A weak ETag cannot validate a range request, so Last-Modified is remembered instead; an
    // empty validator removes the note and the next start begins anew.
    if (validator.isEmpty() || validator.startsWith("W/"))
        validator = m_reply->rawHeader("Last-Modified");
    rememberValidator(validator);
    m_received = m_offset;
    emit progress(m_received, m_total);
    return true;
}

void PackageDownload::onReadyRead() {
    // begin runs on the first data, when the status and headers are known; if it fails, m_done is
    // already set and nothing is written.
    if (m_done || (!m_begun && !begin()))
        return;
    const QByteArray bytes = m_reply->readAll();
    if (bytes.isEmpty())
        return;
    if (m_part.write(bytes) != bytes.size()) {
        fail(QStringLiteral("cannot write %1: %2").arg(m_part.fileName(), m_part.errorString()));
        discardPart();
        return;
    }
    m_received += bytes.size();
    emit progress(m_received, m_total);
}

void PackageDownload::onFinished() {
    if (m_done)
        return;
    QNetworkReply* reply = m_reply;
    // Deletion is deferred, so the reply stays usable for the rest of this call.
    reply->deleteLater();
    const int status = statusOf(reply);
    if (!m_begun && status == 416 && m_offset > 0) {
        // The part is as long as the file or longer: done if exactly as long, else start over.
        const auto range = parseContentRange(reply->rawHeader("Content-Range"));
        m_reply = nullptr;
        if (range && range->size == m_offset) {
            m_received = m_offset;
            m_total = m_offset;
            emit progress(m_received, m_total);
        } else if (!m_retried) {
            m_retried = true;
            discardPart();
            m_offset = 0;
            request(false);
            return;
        } else {
            fail(QStringLiteral("the update server refused every range of %1").arg(m_url.toDisplayString()));
            return;
        }
    } else if (reply->error() != QNetworkReply::NoError) {
        // Whatever arrived stays in the part for the next attempt.
        if (m_begun)
            onReadyRead();
        if (m_done)
            return;
        // A status seen before any data was read is an HTTP error from the server; status 0 means
        // no response arrived.
        if (!m_begun && status != 0) {
            fail(QStringLiteral("the update server answered %1 for %2")
                     .arg(status)
                     .arg(m_url.toDisplayString()));
        } else if (reply->error() == QNetworkReply::OperationCanceledError) {
            fail(QStringLiteral("the download stalled: nothing arrived for %1 s")
                     .arg(std::chrono::duration_cast<std::chrono::seconds>(m_stallTimeout).count()));
        } else {
            fail(QStringLiteral("the download failed: %1").arg(reply->errorString()));
        }
        return;
    } else {
        // A successful reply without any readyRead, such as one with an empty body, still has to
        // pass through begin to open the part.
        if (!m_begun && !begin())
            return;
        onReadyRead();
        if (m_done)
            return;
    }
    m_reply = nullptr;
    m_part.close();
    // Only a known total is checked; when no length was given, whatever arrived counts as
    // complete.
    if (m_total && m_received != *m_total) {
        fail(QStringLiteral("the download ended after %1 of %2 bytes").arg(m_received).arg(*m_total));
        return;
    }
    // The old target is removed first, since QFile::rename does not overwrite an existing file.
    QFile::remove(m_path);
    if (!QFile::rename(m_part.fileName(), m_path)) {
        fail(QStringLiteral("cannot move the download to %1").arg(m_path));
        return;
    }
    QFile::remove(notePath(m_path));
    m_done = true;
    emit finished(QString());
}

void PackageDownload::fail(const QString& error) {
    m_done = true;
    m_part.close();
    if (m_reply) {
        m_reply->disconnect(this);
        m_reply->abort();
        m_reply->deleteLater();
        m_reply = nullptr;
    }
    emit finished(error);
}

void PackageDownload::rememberValidator(const QByteArray& validator) const {
    QFile note(notePath(m_path));
    if (validator.isEmpty()) {
        note.remove();
        return;
    }
    const QJsonObject content{{QStringLiteral("url"), m_url.toString()},
                              {QStringLiteral("validator"), QString::fromLatin1(validator)}};
    if (note.open(QIODevice::WriteOnly | QIODevice::Truncate))
        note.write(QJsonDocument(content).toJson(QJsonDocument::Compact));
}

QByteArray PackageDownload::rememberedValidator() const {
    QFile note(notePath(m_path));
    if (!note.open(QIODevice::ReadOnly))
        return {};
    const QJsonObject content = QJsonDocument::fromJson(note.readAll()).object();
    // A note written for another URL is ignored, so changing the URL forces a fresh download.
    if (content.value(QStringLiteral("url")).toString() != m_url.toString())
        return {};
    return content.value(QStringLiteral("validator")).toString().toLatin1();
}

void PackageDownload::discardPart() {
    m_part.close();
    QFile::remove(m_part.fileName());
    QFile::remove(notePath(m_path));
}

} // namespace mireva
