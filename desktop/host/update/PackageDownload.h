#pragma once

#include <QFile>
#include <QObject>
#include <QPointer>
#include <QUrl>

#include <chrono>
#include <optional>

class QNetworkAccessManager;
class QNetworkReply;

namespace mireva {

// Downloads one file to a path, resuming an earlier cut download: the bytes so far wait in
// "<path>.part", and "<path>.part.json" remembers the address and the server's validator
// (ETag or Last-Modified), so a resumed request asks for the rest of that same file only
// (Range with If-Range). A download that fails keeps both for the next attempt.
class PackageDownload : public QObject {
    Q_OBJECT
public:
    PackageDownload(QNetworkAccessManager* network, const QUrl& url, const QString& path,
                    std::chrono::milliseconds stallTimeout, QObject* parent = nullptr);
    ~PackageDownload() override;

    void start();

    // What a resumed download starts from (0 for a fresh one); known once started.
    qint64 resumedFrom() const { return m_offset; }

signals:
    // Bytes of the whole file received so far (the resumed part included) and its size when known.
    void progress(qint64 received, std::optional<qint64> total);
    // The whole file is at the path; error is empty then.
    void finished(const QString& error);

private:
    void request(bool resume);
    bool begin(); // true when the answer may be written to the file
    void onReadyRead();
    void onFinished();
    void fail(const QString& error);
    void rememberValidator(const QByteArray& validator) const;
    QByteArray rememberedValidator() const;
    void discardPart();

    QNetworkAccessManager* m_network;
    QUrl m_url;
    QString m_path;
    std::chrono::milliseconds m_stallTimeout;
    QPointer<QNetworkReply> m_reply;
    QFile m_part;
    qint64 m_offset = 0;
    qint64 m_received = 0;
    std::optional<qint64> m_total;
    bool m_begun = false;
    bool m_retried = false;
    bool m_done = false;
};

} // namespace mireva
