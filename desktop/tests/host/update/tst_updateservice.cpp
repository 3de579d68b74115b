// The self-update service against the real mireva-server serving release folders that
// scripts/publish-release made with the real minisign. The installer is a recording stand-in,
// so the tests see exactly which file would have been installed, and that a package failing
// its signature check never gets there.
#include "AppConfig.h"
#include "DesktopHost.h"
#include "PackageInstaller.h"
#include "UpdateManifest.h"
#include "UpdateService.h"

#include <QApplication>
#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QProcess>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

using namespace mireva;

namespace {

using Progress = QList<std::pair<qint64, std::optional<qint64>>>;

// Takes the package in place of the system's installer: notes what it was given, as it was.
class RecordingInstaller final : public PackageInstaller {
public:
    // Shared record of every call the installer gets; the test keeps one pointer and each
    // service's installer gets another, so the record outlives the service that owns the
    // installer.
    struct Log {
        QStringList paths;
        QList<QByteArray> contents;
        // An empty string, the default, is how success is reported to the caller of install.
        QString answer; // the error to report
    };
    // The log is shared, not owned, because the service destroys this installer along with itself,
    // while the test reads the log afterwards.
    explicit RecordingInstaller(std::shared_ptr<Log> log)
        : m_log(std::move(log)) {}
    // Reads the package at call time, before reporting back, because the service may delete the
    // file once the installer is done; the tests can then compare the bytes the installer saw with
    // what was published.
    void install(const QString& package, Done done) override {
        QFile file(package);
        m_log->paths << package;
        // A package that cannot be opened is logged as empty bytes, which then fails any
        // comparison with the published package.
        m_log->contents << (file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray());
        // Answers synchronously, from inside the service's own call.
        done(m_log->answer);
    }

private:
    // Kept alive by every installer made from it and by the test fixture.
    std::shared_ptr<Log> m_log;
};

// A line between the program and the service that misbehaves like real networks do: it drops
// Content-Length (the body then ends when the connection does), or cuts the first answer whose
// body reaches a given length there. It sees every request and the status line of every answer.
class FaultyLine : public QObject {
public:
    // None passes everything through unchanged; NoLength strips the Content-Length header from
    // every answer; CutOnce cuts the body of one answer only, and only once per FaultyLine.
    enum class Fault { None, NoLength, CutOnce };

    // cutAfter counts body bytes only, not the head, and matters only for CutOnce.
    FaultyLine(quint16 servicePort, Fault fault, qint64 cutAfter = 0)
        : m_servicePort(servicePort)
        , m_fault(fault)
        , m_cutAfter(cutAfter) {
        // Port 0 lets the system choose a free port, which port() then reports for building
        // endpoint URLs.
        m_server.listen(QHostAddress::LocalHost, 0);
        connect(&m_server, &QTcpServer::newConnection, this, &FaultyLine::accept);
    }
    // Only meaningful after the listen in the constructor succeeded.
    quint16 port() const { return m_server.serverPort(); }

    // Each entry is a request head as rewritten and forwarded, so tests can look for Range and
    // If-Range headers.
    QList<QByteArray> requests;
    // First line of each answer from the service, taken before any fault is applied; the tests use
    // the last one to tell a 206 from a 200.
    QList<QByteArray> statusLines;

private:
    // Each client connection gets its own upstream connection to the service, with buffers and
    // state held in shared pointers so the lambdas below can share them.
    void accept() {
        while (QTcpSocket* client = m_server.nextPendingConnection()) {
            // Parented to the client socket, so deleting the client deletes its upstream too.
            auto* upstream = new QTcpSocket(client);
            upstream->connectToHost(QHostAddress::LocalHost, m_servicePort);
            // Bytes from the client that are not yet forwarded, kept until a whole request head
            // has arrived.
            auto request = std::make_shared<QByteArray>();
            auto answer = std::make_shared<QByteArray>();
            // first turns true once the answer head has been forwarded; second counts body bytes
            // written to the client, which is what the cut is measured against.
            auto state =
                std::make_shared<std::pair<bool, qint64>>(false, 0); // head passed, body bytes passed
            // Waits for the blank line ending the request head, then rewrites and forwards the
            // head.
            connect(client, &QTcpSocket::readyRead, this, [=, this] {
                request->append(client->readAll());
                // A head split over several reads returns here and resumes on the next readyRead,
                // because the bytes stay in the buffer.
                const qsizetype end = request->indexOf("\r\n\r\n");
                if (end < 0)
                    return;
                // One request per connection, so every answer ends with its connection.
                static const QRegularExpression connection(QStringLiteral("\r\nConnection: [^\r]*"),
                                                           QRegularExpression::CaseInsensitiveOption);
                // Removes any Connection header the client sent and forces "close", so the server
                // ends each answer by closing the connection; without a Content-Length this close
                // is the only end of the body.
                QByteArray head = QString::fromLatin1(request->left(end)).remove(connection).toLatin1() +
                                  "\r\nConnection: close\r\n\r\n";
                requests << head;
                // Any body bytes that arrived with the head are forwarded behind it, skipping the
                // four bytes of the blank line that the new head already ends with.
                upstream->write(head + request->mid(end + 4));
                // Later reads on this connection go straight through, since the buffer is empty
                // and a further head would not be rewritten.
                request->clear();
            });
            // The head is buffered until it is complete, then forwarded once; after that every
            // chunk of body is passed on as it comes.
            connect(upstream, &QTcpSocket::readyRead, this, [=, this] {
                answer->append(upstream->readAll());
                // Until the blank line after the answer head arrives, nothing goes to the client.
                if (!state->first) {
                    const qsizetype end = answer->indexOf("\r\n\r\n");
                    if (end < 0)
                        return;
                    // The head together with its terminating blank line, so that removing
                    // Content-Length keeps the framing intact.
                    QByteArray head = answer->left(end + 4);
                    // The status line is recorded even when the answer is later cut.
                    statusLines << head.left(head.indexOf("\r\n"));
                    // Without Content-Length and with "Connection: close", the client can only
                    // find the end of the body when the connection closes.
                    if (m_fault == Fault::NoLength) {
                        static const QRegularExpression length(QStringLiteral("Content-Length: \\d+\r\n"),
                                                               QRegularExpression::CaseInsensitiveOption);
                        head = QString::fromLatin1(head).remove(length).toLatin1();
                    }
                    client->write(head);
                    // Whatever follows the head in this read is body and is handled just below.
                    answer->remove(0, end + 4);
                    state->first = true;
                }
                // The buffer is emptied each time, so every read's body is forwarded right away
                // and not held back.
                QByteArray body = *answer;
                answer->clear();
                // Cuts where this chunk would reach the limit; for example with cutAfter 629176,
                // 600000 bytes already passed and a 40000-byte chunk, the chunk is truncated to
                // 29176 bytes.
                const bool cut =
                    m_fault == Fault::CutOnce && !m_cutDone && state->second + body.size() >= m_cutAfter;
                // The truncation leaves exactly cutAfter body bytes written in total, never more.
                if (cut)
                    body.truncate(m_cutAfter - state->second);
                client->write(body);
                state->second += body.size();
                // Abort and disconnect together make the client see an answer that stops early,
                // with nothing more coming.
                if (cut) {
                    m_cutDone = true;
                    // Aborting the upstream drops the rest of the service's answer instead of
                    // waiting for it.
                    upstream->abort();
                    client->disconnectFromHost();
                }
            });
            // When the service closes first, as it does after each answer, the client connection
            // is closed as well, which ends a body with no length.
            connect(upstream, &QTcpSocket::disconnected, client, [client] { client->disconnectFromHost(); });
            // Deleting the client also deletes its upstream socket, its child.
            connect(client, &QTcpSocket::disconnected, client, &QObject::deleteLater);
        }
    }

    QTcpServer m_server;
    quint16 m_servicePort;
    Fault m_fault;
    qint64 m_cutAfter;
    // Set by the first cut, so a later request through the same line, such as a resumed download,
    // passes unchanged.
    bool m_cutDone = false;
};

// An empty array stands for a file that could not be opened.
QByteArray readFile(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// True only if the file opened and every byte was written.
bool writeFile(const QString& path, const QByteArray& bytes) {
    QFile file(path);
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(bytes) == bytes.size();
}

// A fixed seed gives the same bytes on every run, so a failure can be reproduced; a different seed
// gives different bytes of the same size.
QByteArray randomBytes(qsizetype size, quint32 seed) {
    QByteArray bytes(size, Qt::Uninitialized);
    QRandomGenerator random(seed);
    for (char& byte : bytes)
        byte = char(random.bounded(256));
    return bytes;
}

// How a release folder is made.
struct Release {
    // Newer than the running version, as the check tests expect, so a default release is always
    // offered.
    QString version = QStringLiteral("0.1.29");
    // The name the service looks up in the manifest's platforms, so a default release fits the
    // machine running the tests.
    QString target = UpdateTarget::current().name();
    // Passed as --notes and expected back unchanged in the offer, including the line break.
    QString notes = QStringLiteral("新增任务模板。\n修复挂件的位置。");
    // Base name of a key pair that initTestCase generates; "other" signs with a key the service
    // does not trust.
    QString key = QStringLiteral("update");
    // Makes publish-release pass --legacy, which the test data pair with the legacy signature
    // form.
    bool legacy = false;
    // Makes publish-release pass --single, which the test data pair with a manifest holding one
    // top-level package instead of platforms.
    bool single = false;
};

} // namespace

// Runs a server process for the whole test case and publishes release folders into the directory
// it serves; each test function gets a fresh download folder and installer log from init.
class TestUpdateService : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanupTestCase();
    void init();

    void check_data();
    void check();
    void checkFailures_data();
    void checkFailures();
    void endpointPlaceholders();
    void withoutPublicKey();

    void downloadAndInstall_data();
    void downloadAndInstall();
    void rejectedPackage_data();
    void rejectedPackage();
    void downloadWithoutContentLength();
    void cutDownloadResumes();
    void cutDownloadOfAReplacedPackageStartsOver();
    void installerRefusalIsReported();

    void commandInstaller_data();
    void commandInstaller();
    void manifestExamples_data();
    void manifestExamples();
    void publishedManifestHasTheExampleShape();
    void desktopHostUsesTheService();

private:
    // Every file the tests make lives in the one temporary directory that is removed when the
    // fixture is destroyed.
    QString path(const QString& name) const { return m_dir.filePath(name); }
    // The server serves the releases directory under /updates/, so a published folder is reached
    // directly at its manifest.
    QString endpoint(const QString& folder) const {
        return QStringLiteral("http://127.0.0.1:%1/updates/%2/update.json").arg(m_port).arg(folder);
    }
    // A release folder "folder" under the served releases, made by publish-release.
    void publish(const QString& folder, const Release& release);
    // With a null key the fixture's update key is used; a non-null empty key such as
    // QByteArray("") means the build has no key.
    std::unique_ptr<UpdateService> service(const QString& endpoint, QByteArray key = QByteArray());
    // Runs check(); fails the test when it does not answer.
    std::pair<std::optional<UpdateOffer>, QString> check(UpdateService& service);
    // Runs downloadAndInstall(); the error, with the progress reported on the way.
    QString install(UpdateService& service, Progress* progress = nullptr);
    // Static because it needs no fixture state; its checks fail the current test and return only
    // from run itself.
    static void run(const QString& program, const QStringList& arguments);

    // Holds the key files, the served releases, the server's database and outbox, and the files of
    // the installer tests.
    QTemporaryDir m_dir;
    QProcess m_server;
    quint16 m_port = 0;
    // The bytes every publish packages; the tests compare installed contents against it.
    QByteArray m_package;
    QByteArray m_publicKey; // base64 of the key file, as the build carries it
    // Replaced in init, so files left behind by one test never reach the next.
    std::unique_ptr<QTemporaryDir> m_downloads;
    // Replaced in init, and each service made later in that test logs into it.
    std::shared_ptr<RecordingInstaller::Log> m_installed;
};

// Output and error go to one channel, so a failure message shows everything the program printed.
void TestUpdateService::run(const QString& program, const QStringList& arguments) {
    QProcess process;
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.start(program, arguments);
    // Up to thirty seconds; a program that does not finish fails the test with its name.
    QVERIFY2(process.waitForFinished(30000), qPrintable(program));
    QVERIFY2(process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0,
             qPrintable(program + ": " + QString::fromLocal8Bit(process.readAll())));
}

// Needs the key-generation tool on the PATH; without it every test of this case fails here.
void TestUpdateService::initTestCase() {
    const QString minisign = QStandardPaths::findExecutable(QStringLiteral("minisign"));
    QVERIFY2(!minisign.isEmpty(), "minisign is not installed (scripts/setup installs it)");
    QVERIFY(m_dir.isValid());
    // A failed run only returns from run, so the loop checks the test state itself and stops
    // early.
    for (const QString& key : {QStringLiteral("update"), QStringLiteral("other")}) {
        run(minisign, {"-G", "-W", "-p", path(key + ".pub"), "-s", path(key + ".key")});
        if (QTest::currentTestFailed())
            return;
    }
    // The public key file as base64, the form UpdateSettings takes it in.
    m_publicKey = readFile(path("update.pub")).toBase64();
    // Several network reads and hashing chunks.
    m_package = randomBytes(1536 * 1024 + 77, 20260115);
    QVERIFY(QDir().mkpath(path("releases")));

    // Listens once on port 0 only to learn a free port number, then closes it so the server can
    // take it.
    QTcpServer probe;
    QVERIFY(probe.listen(QHostAddress::LocalHost, 0));
    m_port = probe.serverPort();
    probe.close();
    // The server's error output shows in the test log, while its standard output is not forwarded.
    m_server.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    m_server.start(QStringLiteral(MIREVA_SERVER),
                   {"--listen", QStringLiteral("127.0.0.1:%1").arg(m_port), "--database",
                    "sqlite:" + path("service.sqlite"), "--releases", path("releases"), "--sms", "dev",
                    "--sms-outbox", path("outbox.jsonl"), "--wechat", "dev", "--log-level", "warn"});
    QVERIFY2(m_server.waitForStarted(), qPrintable(m_server.errorString()));
    // A short connect attempt; true once the server accepts connections.
    const auto listening = [this] {
        QTcpSocket socket;
        socket.connectToHost(QHostAddress::LocalHost, m_port);
        return socket.waitForConnected(200);
    };
    // Stops waiting when the server listens or when its process has ended, whichever comes first.
    QTRY_VERIFY_WITH_TIMEOUT(listening() || m_server.state() != QProcess::Running, 30000);
    // Tells the two apart: a server that exited before listening fails here.
    QCOMPARE(m_server.state(), QProcess::Running);
}

// Asks the server to stop, and kills it only if it is still running after ten seconds.
void TestUpdateService::cleanupTestCase() {
    m_server.terminate();
    if (!m_server.waitForFinished(10000))
        m_server.kill();
}

// Runs before each test function and each data row.
void TestUpdateService::init() {
    m_downloads = std::make_unique<QTemporaryDir>();
    m_installed = std::make_shared<RecordingInstaller::Log>();
}

// Writes the package bytes under the fixture directory and lets publish-release make the release
// folder, its manifest and its signature.
void TestUpdateService::publish(const QString& folder, const Release& release) {
    const QString dir = path("releases/" + folder);
    QVERIFY(QDir().mkpath(dir));
    // A package name built from version, target and bundle type; the checks look for these names
    // in the package URL and filename.
    const QString package =
        path(QStringLiteral("mireva_%1_%2.%3")
                 .arg(release.version, release.target, UpdateTarget::current().bundleType));
    QVERIFY(writeFile(package, m_package));
    QStringList arguments{"--releases",   dir,
                          "--version",    release.version,
                          "--target",     release.target,
                          "--package",    package,
                          "--secret-key", path(release.key + ".key"),
                          "--pub-date",   "2026-01-15T08:00:00Z"};
    // An empty notes value leaves the flag out, so the manifest has no notes at all.
    if (!release.notes.isEmpty())
        arguments << "--notes" << release.notes;
    if (release.legacy)
        arguments << "--legacy";
    if (release.single)
        arguments << "--single";
    // The fixed pub-date above is the value every offer's date is compared with.
    run(QStringLiteral(MIREVA_PUBLISH_RELEASE), arguments);
}

// Each service gets a new recording installer that writes into the current test's log.
std::unique_ptr<UpdateService> TestUpdateService::service(const QString& endpoint, QByteArray key) {
    UpdateSettings settings;
    settings.endpoints = {endpoint};
    // isNull, not isEmpty, so an explicitly empty key still reaches the service.
    settings.publicKey = key.isNull() ? m_publicKey : key;
    settings.currentVersion = QString::fromLatin1(identity::version);
    // Under the per-test temporary folder, so tests can list what a download leaves there.
    settings.downloadDir = m_downloads->filePath(QStringLiteral("updates"));
    return std::make_unique<UpdateService>(settings, std::make_unique<RecordingInstaller>(m_installed));
}

// The first value is the offer, if any; the second is the error, which is empty on success.
std::pair<std::optional<UpdateOffer>, QString> TestUpdateService::check(UpdateService& service) {
    std::optional<std::pair<std::optional<UpdateOffer>, QString>> result;
    service.check([&](std::optional<UpdateOffer> offer, QString error) { result.emplace(offer, error); });
    // The wait sits in a lambda because QTRY_VERIFY returns on failure, which a function returning
    // a value cannot do; a timeout only leaves the lambda.
    [&] {
        QTRY_VERIFY_WITH_TIMEOUT(result.has_value(), 30000);
    }();
    // After a timeout the failure is already recorded, and this gives callers a result they can
    // still handle.
    return result.value_or(std::pair{std::nullopt, QStringLiteral("no answer")});
}

// Progress entries are (received, total) pairs, with total empty when the size is unknown.
QString TestUpdateService::install(UpdateService& service, Progress* progress) {
    std::optional<QString> result;
    service.downloadAndInstall(
        [&](qint64 received, std::optional<qint64> total) {
            if (progress)
                progress->append({received, total});
        },
        [&](QString error) { result = error; });
    // Same reason as in check: the failing macro must return from a function returning nothing.
    [&] {
        QTRY_VERIFY_WITH_TIMEOUT(result.has_value(), 30000);
    }();
    // An empty string means the installer reported success.
    return result.value_or(QStringLiteral("no answer"));
}

// The running build reports 0.1.28: equal versions, build metadata only, and its own pre-releases
// are not offered, while pre-releases of a later version are.
void TestUpdateService::check_data() {
    QTest::addColumn<QString>("version");
    QTest::addColumn<QString>("notes");
    QTest::addColumn<bool>("offered");
    QTest::newRow("newer") << "0.1.29" << QStringLiteral("新增任务模板。") << true;
    QTest::newRow("newer, no notes") << "0.2.0" << QString() << true;
    QTest::newRow("newer pre-release") << "0.1.29-beta.2" << QStringLiteral("测试版") << true;
    QTest::newRow("equal") << "0.1.28" << QStringLiteral("说明") << false;
    QTest::newRow("equal but for build metadata") << "0.1.28+42" << QString() << false;
    QTest::newRow("pre-release of the running version") << "0.1.28-rc.1" << QString() << false;
    QTest::newRow("older") << "0.1.27" << QStringLiteral("说明") << false;
}

void TestUpdateService::check() {
    QFETCH(QString, version);
    QFETCH(QString, notes);
    QFETCH(bool, offered);
    // Each row publishes to its own folder, named after the data tag with spaces turned into
    // dashes, for example "check-newer,-no-notes".
    const QString folder = QStringLiteral("check-%1").arg(QTest::currentDataTag()).replace(u' ', u'-');
    Release release;
    release.version = version;
    release.notes = notes;
    publish(folder, release);
    auto updates = service(endpoint(folder));
    const auto [offer, error] = check(*updates);
    QCOMPARE(error, QString());
    QCOMPARE(offer.has_value(), offered);
    // An update that is not offered still needs an empty error: being up to date is not a failure.
    if (!offered)
        return;
    QCOMPARE(offer->version, version);
    QCOMPARE(offer->currentVersion, QStringLiteral("0.1.28"));
    QCOMPARE(offer->notes, notes);
    QCOMPARE(offer->date, QStringLiteral("2026-01-15T08:00:00Z"));
    // The offer also carries the parsed manifest, so its fields can be read directly.
    QCOMPARE(offer->manifest.value("version").toString(), version);
    QCOMPARE(offer->packageUrl.host(), QStringLiteral("127.0.0.1"));
    // The package URL resolves against the endpoint, so it points into the same folder on the same
    // server.
    QVERIFY(offer->packageUrl.path().startsWith("/updates/" + folder + "/mireva_" + version));
}

// Each expected error is matched as a substring of the error the service reports.
void TestUpdateService::checkFailures_data() {
    QTest::addColumn<QString>("folder");
    QTest::addColumn<QString>("manifest"); // replaces the published one when given
    QTest::addColumn<QString>("error");
    const QString target = UpdateTarget::current().name();
    QTest::newRow("unparsable pub_date")
        << "bad-date"
        << R"({"version":"0.1.29","pub_date":"yesterday","url":"a.deb","signature":"x"})"
        << "invalid value for `pub_date`: expected an RFC 3339 date and time";
    QTest::newRow("date without a time")
        << "date-only"
        << R"({"version":"0.1.29","pub_date":"2026-01-15","url":"a.deb","signature":"x"})"
        << "invalid value for `pub_date`:";
    QTest::newRow("no package for this target")
        << "other-target"
        << R"({"version":"0.1.29","platforms":{"windows-x86_64":{"url":"a.exe","signature":"x"}}})"
        << "the update manifest has no package for " + target;
    QTest::newRow("entry without signature")
        << "no-signature"
        << QStringLiteral(R"({"version":"0.1.29","platforms":{"%1":{"url":"a.deb"}}})").arg(target)
        << "invalid value for `platforms." + target + ".signature`";
    QTest::newRow("not a version") << "bad-version"
                                   << R"({"version":"latest","url":"a.deb","signature":"x"})"
                                   << "invalid value for `version`";
    QTest::newRow("not JSON") << "not-json"
                              << "<html>"
                              << "the update manifest is not a JSON object";
    QTest::newRow("package over another scheme")
        << "file-url"
        << R"({"version":"0.1.29","url":"file:///etc/passwd","signature":"x"})"
        << "refused to fetch updates over file";
    QTest::newRow("no manifest") << "missing" << QString() << "the update server answered 404";
}

// A row with no manifest writes nothing, so its folder does not exist and the server answers 404.
void TestUpdateService::checkFailures() {
    QFETCH(QString, folder);
    QFETCH(QString, manifest);
    QFETCH(QString, error);
    if (!manifest.isEmpty()) {
        QVERIFY(QDir().mkpath(path("releases/" + folder)));
        QVERIFY(writeFile(path("releases/" + folder + "/update.json"), manifest.toUtf8()));
    }
    auto updates = service(endpoint(folder));
    const auto [offer, answer] = check(*updates);
    // Each failure must leave the service with nothing on offer.
    QVERIFY(!offer);
    QVERIFY2(answer.contains(error), qPrintable(answer));
    // Nothing to install after a failed check.
    QVERIFY(install(*updates).contains(QStringLiteral("no update is on offer")));
}

// The published folder sits at os/arch/0.1.28, so the check only succeeds if {{target}}, {{arch}}
// and {{current_version}} expand to exactly those values.
void TestUpdateService::endpointPlaceholders() {
    const UpdateTarget target = UpdateTarget::current();
    const QString folder = QStringLiteral("%1/%2/0.1.28").arg(target.os, target.arch);
    publish(folder, Release());
    auto updates = service(
        QStringLiteral("http://127.0.0.1:%1/updates/{{target}}/{{arch}}/{{current_version}}/update.json")
            .arg(m_port));
    const auto [offer, error] = check(*updates);
    QCOMPARE(error, QString());
    QVERIFY(offer);
    // The "+" of build metadata is encoded as %2B in the query, and {{bundle_type}} expands to the
    // target's bundle type.
    const QString expected =
        "https://u.example/" + target.os + "-" + target.arch + "." + target.bundleType + "?v=1.0.0-rc.1%2Bb";
    QCOMPARE(UpdateService::expandEndpoint(
                 "https://u.example/{{target}}-{{arch}}.{{bundle_type}}?v={{current_version}}",
                 "1.0.0-rc.1+b", target),
             QUrl(expected));
    // A second endpoint answers when the first fails.
    UpdateSettings settings;
    // Nothing is expected to listen on port 1, so the first endpoint fails and the service moves
    // on to the second.
    settings.endpoints = {QStringLiteral("http://127.0.0.1:1/update.json"), endpoint(folder)};
    settings.publicKey = m_publicKey;
    settings.currentVersion = QStringLiteral("0.1.28");
    UpdateService fallback(settings, std::make_unique<RecordingInstaller>(m_installed));
    QVERIFY(check(fallback).first);
}

// With no key, a newer version is reported as an error rather than an offer, while being up to
// date stays a plain empty answer.
void TestUpdateService::withoutPublicKey() {
    publish(QStringLiteral("no-key-newer"), Release());
    Release same;
    same.version = QStringLiteral("0.1.28");
    publish(QStringLiteral("no-key-same"), same);
    // QByteArray("") is empty but not null, which service() passes on instead of the default key.
    auto updates = service(endpoint(QStringLiteral("no-key-newer")), QByteArray(""));
    const auto [offer, error] = check(*updates);
    QVERIFY(!offer);
    QVERIFY2(error.contains(
                 QStringLiteral("version 0.1.29 is available, but this build has no update public key")),
             qPrintable(error));
    // The installer must not be reached either, as checked at the end.
    QVERIFY(install(*updates).contains(QStringLiteral("no update public key")));
    // Being up to date needs no key.
    auto upToDate = service(endpoint(QStringLiteral("no-key-same")), QByteArray(""));
    const auto [none, noError] = check(*upToDate);
    QVERIFY(!none);
    QCOMPARE(noError, QString());
    QVERIFY(m_installed->paths.isEmpty());
}

// legacy picks the signature form; single picks a manifest with one top-level package instead of a
// platforms map.
void TestUpdateService::downloadAndInstall_data() {
    QTest::addColumn<bool>("legacy");
    QTest::addColumn<bool>("single");
    QTest::newRow("pre-hashed signature, platforms") << false << false;
    QTest::newRow("legacy signature, platforms") << true << false;
    QTest::newRow("pre-hashed signature, one top-level package") << false << true;
}

// Downloads, verifies and installs a good package in each manifest and signature form, then checks
// the progress and that the download folder is emptied.
void TestUpdateService::downloadAndInstall() {
    QFETCH(bool, legacy);
    QFETCH(bool, single);
    const QString folder = QStringLiteral("install-%1-%2").arg(legacy).arg(single);
    Release release;
    release.legacy = legacy;
    release.single = single;
    publish(folder, release);
    auto updates = service(endpoint(folder));
    QVERIFY(check(*updates).first);
    Progress progress;
    QCOMPARE(install(*updates, &progress), QString());

    QCOMPARE(m_installed->paths.size(), 1);
    QCOMPARE(m_installed->contents.first(), m_package);
    QVERIFY(m_installed->paths.first().endsWith("." + UpdateTarget::current().bundleType));
    // Started with the length, grew, finished with the whole size.
    const qint64 size = m_package.size();
    // More than two reports means progress arrived during the download too, not only at its start
    // and end.
    QVERIFY(progress.size() > 2);
    QCOMPARE(progress.first(), std::pair(qint64(0), std::optional<qint64>(size)));
    QCOMPARE(progress.last(), std::pair(size, std::optional<qint64>(size)));
    // Received never goes back, and the total is known from the first report to the last.
    for (qsizetype i = 1; i < progress.size(); ++i) {
        QVERIFY(progress[i].first >= progress[i - 1].first);
        QCOMPARE(progress[i].second, std::optional<qint64>(size));
    }
    // The installer is done with it: nothing stays behind.
    QCOMPARE(QDir(m_downloads->filePath("updates")).entryList(QDir::Files), QStringList());
}

// Each row changes one thing after signing and names part of the expected error; all of them must
// also say the file was deleted.
void TestUpdateService::rejectedPackage_data() {
    QTest::addColumn<QString>("change");
    QTest::addColumn<QString>("error");
    QTest::newRow("bad signature") << "signature"
                                   << "the file does not match its signature";
    QTest::newRow("signed by another key") << "key"
                                           << "not with the update key";
    QTest::newRow("tampered package") << "package"
                                      << "the file does not match its signature";
    QTest::newRow("tampered package, legacy signature") << "package legacy"
                                                        << "the file does not match its signature";
}

// Each rejected package must be downloaded in full, refused, never handed to the installer, and
// removed from the download folder.
void TestUpdateService::rejectedPackage() {
    QFETCH(QString, change);
    QFETCH(QString, error);
    const QString folder = QStringLiteral("rejected-%1").arg(QTest::currentDataTag()).replace(u' ', u'-');
    Release release;
    // A package signed with the other key keeps a valid signature, but not one made with the key
    // the service trusts.
    release.key = change == u"key" ? QStringLiteral("other") : QStringLiteral("update");
    release.legacy = change.contains(u"legacy");
    publish(folder, release);
    const QString dir = path("releases/" + folder);
    // The first file with the bundle type's extension is the published package; an empty name
    // means publish left none.
    const QString packageName =
        QFileInfo(QDir(dir).entryList({"*." + UpdateTarget::current().bundleType}).value(0)).fileName();
    QVERIFY(!packageName.isEmpty());
    if (change.startsWith(u"package")) {
        // One bit of the package on the server changes after it was signed.
        QByteArray tampered = m_package;
        // Flips one bit at a third of the way in, for example byte 524313 of a 1572941-byte
        // package.
        tampered[tampered.size() / 3] = char(tampered[tampered.size() / 3] ^ 0x10);
        QVERIFY(writeFile(dir + "/" + packageName, tampered));
    } else if (change == u"signature") {
        // A byte of the signature itself, inside the manifest.
        QJsonObject manifest = QJsonDocument::fromJson(readFile(dir + "/update.json")).object();
        QJsonObject platforms = manifest["platforms"].toObject();
        QJsonObject entry = platforms[UpdateTarget::current().name()].toObject();
        // The signature field is base64 of a text file; the second line of that text holds the
        // signature proper, itself in base64.
        QList<QByteArray> lines =
            QByteArray::fromBase64(entry["signature"].toString().toLatin1()).split('\n');
        // Works only with the platforms layout, the default for this release, and expects a second
        // line in the signature text.
        QByteArray signature = QByteArray::fromBase64(lines[1]);
        // Flips the lowest bit of byte 40 of the decoded line, then encodes the line and the whole
        // file again.
        signature[40] = char(signature[40] ^ 0x01);
        lines[1] = signature.toBase64();
        entry["signature"] = QString::fromLatin1(lines.join('\n').toBase64());
        platforms[UpdateTarget::current().name()] = entry;
        manifest["platforms"] = platforms;
        // The edited manifest replaces the one the server serves, while the package stays
        // untouched.
        QVERIFY(writeFile(dir + "/update.json", QJsonDocument(manifest).toJson()));
    }
    // The check still succeeds; only the download's signature check can reject the package.
    auto updates = service(endpoint(folder));
    QVERIFY(check(*updates).first);
    Progress progress;
    const QString answer = install(*updates, &progress);
    QVERIFY2(answer.contains(QStringLiteral("failed its signature check and was deleted")),
             qPrintable(answer));
    QVERIFY2(answer.contains(error), qPrintable(answer));
    // The refusal comes after the whole file arrived, so the signature check covers the full
    // download.
    QCOMPARE(progress.last().first, m_package.size()); // it was downloaded whole, then refused
    QVERIFY(m_installed->paths.isEmpty());
    QCOMPARE(QDir(m_downloads->filePath("updates")).entryList(QDir::Files), QStringList());
}

// The service must download a body that ends only when the connection closes, and report an
// unknown total until then.
void TestUpdateService::downloadWithoutContentLength() {
    publish(QStringLiteral("no-length"), Release());
    // The line sits between the service and the server, and the service only ever talks to the
    // line's port.
    FaultyLine line(m_port, FaultyLine::Fault::NoLength);
    auto updates =
        service(QStringLiteral("http://127.0.0.1:%1/updates/no-length/update.json").arg(line.port()));
    QVERIFY(check(*updates).first);
    Progress progress;
    QCOMPARE(install(*updates, &progress), QString());
    QVERIFY(!line.requests.isEmpty());
    // The total stays unknown until the end, when the whole size is known.
    const qint64 size = m_package.size();
    QVERIFY(progress.size() > 2);
    // Without a length the total starts unknown and stays so until the last report.
    QCOMPARE(progress.first(), std::pair(qint64(0), std::optional<qint64>()));
    for (qsizetype i = 0; i + 1 < progress.size(); ++i)
        QCOMPARE(progress[i].second, std::optional<qint64>());
    QCOMPARE(progress.last(), std::pair(size, std::optional<qint64>(size)));
    QCOMPARE(m_installed->contents.value(0), m_package);
}

// Cuts the first download partway, then checks that a second attempt asks only for the rest and
// gets a partial answer.
void TestUpdateService::cutDownloadResumes() {
    publish(QStringLiteral("cut"), Release());
    // Two fifths of the package, for example 1572941 * 2 / 5 = 629176 bytes.
    const qint64 cutAt = m_package.size() * 2 / 5;
    FaultyLine line(m_port, FaultyLine::Fault::CutOnce, cutAt);
    auto updates = service(QStringLiteral("http://127.0.0.1:%1/updates/cut/update.json").arg(line.port()));
    // The manifest passes unharmed because its body ends before cutAt, so the one cut goes to the
    // package.
    QVERIFY(check(*updates).first); // the manifest is shorter than the cut
    // Cleared so the last recorded request and status line belong to the download.
    line.requests.clear();
    line.statusLines.clear();

    Progress first;
    const QString failure = install(*updates, &first);
    QVERIFY2(!failure.isEmpty(), "a cut download must fail");
    QVERIFY(m_installed->paths.isEmpty());
    const QStringList kept = QDir(m_downloads->filePath("updates")).entryList(QDir::Files);
    // A cut download leaves its partial file and one more file beside it.
    QCOMPARE(kept.size(), 2); // the part and its note
    const QStringList parts = QDir(m_downloads->filePath("updates")).entryList({QStringLiteral("*.part")});
    QCOMPARE(parts.size(), 1);
    const QString part = m_downloads->filePath("updates/" + parts.first());
    // The part holds exactly the bytes that arrived before the cut, no more.
    QCOMPARE(readFile(part), m_package.left(cutAt));

    // As the program does: check again, then install; only the rest travels.
    QVERIFY(check(*updates).first);
    Progress second;
    QCOMPARE(install(*updates, &second), QString());
    // The last request through the line is the resumed download.
    const QByteArray resumed = line.requests.last();
    // Asks for the rest, starting at the first byte missing from the part.
    QVERIFY2(resumed.contains("Range: bytes=" + QByteArray::number(cutAt) + "-\r\n"), resumed.constData());
    // The quote shows that If-Range carries a quoted validator, so the server can tell whether the
    // file changed since the part was saved.
    QVERIFY(resumed.contains("If-Range: \""));
    // 206 means the server sent only the requested range.
    QVERIFY(line.statusLines.last().startsWith("HTTP/1.1 206"));
    // Progress resumes at the size of the part, with the full size as total.
    QCOMPARE(second.first(), std::pair(cutAt, std::optional<qint64>(m_package.size())));
    QCOMPARE(second.last(), std::pair(qint64(m_package.size()), std::optional<qint64>(m_package.size())));
    QCOMPARE(m_installed->contents.value(0), m_package);
    // After success both the part and its note are gone.
    QCOMPARE(QDir(m_downloads->filePath("updates")).entryList(QDir::Files), QStringList());
}

// A cut download whose file was replaced on the server must be fetched again from the start, not
// stitched onto the old part.
void TestUpdateService::cutDownloadOfAReplacedPackageStartsOver() {
    publish(QStringLiteral("replaced"), Release());
    // Cuts the first download after 100 * 1024 = 102400 bytes.
    FaultyLine line(m_port, FaultyLine::Fault::CutOnce, 100 * 1024);
    auto updates =
        service(QStringLiteral("http://127.0.0.1:%1/updates/replaced/update.json").arg(line.port()));
    QVERIFY(check(*updates).first);
    // The first install fails because of the cut and leaves a part behind.
    QVERIFY(!install(*updates).isEmpty());

    // Republished under the same name with other bytes: the cut part belongs to the old file.
    const QByteArray original = m_package;
    // The same size with other bytes, so only the validator can tell the two files apart.
    m_package = randomBytes(original.size(), 77);
    publish(QStringLiteral("replaced"), Release());
    QVERIFY(check(*updates).first);
    Progress progress;
    QCOMPARE(install(*updates, &progress), QString());
    // The service still asks to resume, because it holds a part and its validator.
    QVERIFY(line.requests.last().contains("If-Range:"));
    // 200 means the server did not accept the old validator and sent the whole new file.
    QVERIFY(line.statusLines.last().startsWith("HTTP/1.1 200"));
    // Progress starts over at zero, since the old part is thrown away.
    QCOMPARE(progress.first().first, 0);
    QCOMPARE(m_installed->contents.value(0), m_package);
    // Restores the shared package bytes for the tests that run after this one.
    m_package = original;
}

// The installer's error comes back to the caller word for word, and the download is removed even
// though the installation was refused.
void TestUpdateService::installerRefusalIsReported() {
    publish(QStringLiteral("refused"), Release());
    // The recording installer will report this error instead of success.
    m_installed->answer = QStringLiteral("the installation was not authorised");
    auto updates = service(endpoint(QStringLiteral("refused")));
    QVERIFY(check(*updates).first);
    QCOMPARE(install(*updates), QStringLiteral("the installation was not authorised"));
    QCOMPARE(m_installed->contents.value(0), m_package);
    // The downloaded package does not stay behind after a refused installation.
    QCOMPARE(QDir(m_downloads->filePath("updates")).entryList(QDir::Files), QStringList());
}

// 126 and 100 are exit codes the script returns, each mapped to its own error; a missing program
// cannot be started at all.
void TestUpdateService::commandInstaller_data() {
    QTest::addColumn<QString>("program");
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<QString>("error");
    QTest::newRow("installed") << "sh" << 0 << QString();
    QTest::newRow("consent refused") << "sh" << 126 << "the installation was not authorised";
    QTest::newRow("package tool failed") << "sh" << 100 << "the installation failed (";
    // The exit code here does nothing, since the program never runs.
    QTest::newRow("no such program") << "mireva-no-such-installer" << 0 << "could not be started";
}

// Runs CommandPackageInstaller with sh -c and a script that records its arguments and exits with
// the row's code.
void TestUpdateService::commandInstaller() {
    QFETCH(QString, program);
    QFETCH(int, exitCode);
    QFETCH(QString, error);
    // The tool gets the package's path as one argument, whatever it holds.
    const QString package = path("a package; $(touch injected).deb");
    QVERIFY(writeFile(package, "deb"));
    // printf writes each of "$@" on its own line; "$@" leaves out $0, here "installer", so the
    // file lists "install" and then the package path.
    const QString script = QStringLiteral("printf '%s\\n' \"$@\" > '%1'; exit %2")
                               .arg(path("arguments"), QString::number(exitCode));
    // The program and its fixed arguments come first; the expected file shows the package path
    // added after them.
    CommandPackageInstaller installer(
        program, {QStringLiteral("-c"), script, QStringLiteral("installer"), QStringLiteral("install")});
    std::optional<QString> result;
    installer.install(package, [&](const QString& e) { result = e; });
    QTRY_VERIFY_WITH_TIMEOUT(result.has_value(), 10000);
    // An empty expected error means success must come back as an empty string.
    QVERIFY2(error.isEmpty() ? result->isEmpty() : result->contains(error), qPrintable(*result));
    // Only sh runs the script, so only then is the arguments file written.
    if (program == u"sh")
        QCOMPARE(readFile(path("arguments")), "install\n" + package.toUtf8() + "\n");
    // Holds for every row, including the one whose program does not exist.
    QVERIFY(!QFile::exists(path("injected")));
}

// Both documented manifest examples must parse, and each must give the expected date and package
// URL.
void TestUpdateService::manifestExamples_data() {
    QTest::addColumn<QString>("file");
    QTest::addColumn<QString>("pubDate");
    QTest::addColumn<QString>("url");
    QTest::newRow("platforms") << "update.json"
                               << "2026-01-15T08:00:00Z"
                               << "https://updates.example.com/updates/mireva_0.1.29_amd64.deb";
    QTest::newRow("one top-level package") << "update-single.json"
                                           << "2026-01-15T16:00:00+08:00"
                                           << "mireva_0.1.29_amd64.deb";
}

// Parses the documented example files, not published ones, so the documentation stays in step with
// the parser.
void TestUpdateService::manifestExamples() {
    QFETCH(QString, file);
    QFETCH(QString, pubDate);
    QFETCH(QString, url);
    QString error;
    const auto manifest =
        UpdateManifest::parse(readFile(QStringLiteral(MIREVA_CONTRACT_DIR "/updates/") + file), &error);
    QVERIFY2(manifest, qPrintable(error));
    QCOMPARE(manifest->versionText(), QStringLiteral("0.1.29"));
    QVERIFY(manifest->notes().startsWith(QStringLiteral("新增任务模板。")));
    // The date comes back exactly as written in the file, timezone offset included.
    QCOMPARE(manifest->pubDate(), pubDate);
    // The examples carry a linux-x86_64 package, whatever machine runs the test.
    const auto package = manifest->packageFor(QStringLiteral("linux-x86_64"), &error);
    QVERIFY2(package, qPrintable(error));
    // The single-package example gives a relative URL, which packageFor returns as it is written.
    QCOMPARE(package->url, url);
    // The signature is base64 of a text file that starts with its untrusted comment line.
    QVERIFY(QByteArray::fromBase64(package->signature).startsWith("untrusted comment: "));
}

// Compares member names only, not values, in both manifest layouts.
void TestUpdateService::publishedManifestHasTheExampleShape() {
    // What publish-release writes is what the documented examples show, member for member.
    const auto members = [](const QJsonObject& object) {
        QStringList keys = object.keys();
        keys.sort();
        return keys;
    };
    // Runs once for each layout, publishing to its own folder each time.
    for (const bool single : {false, true}) {
        const QString folder = single ? QStringLiteral("shape-single") : QStringLiteral("shape");
        Release release;
        release.single = single;
        publish(folder, release);
        const QJsonObject published =
            QJsonDocument::fromJson(readFile(path("releases/" + folder + "/update.json"))).object();
        const QJsonObject example =
            QJsonDocument::fromJson(readFile(QStringLiteral(MIREVA_CONTRACT_DIR "/updates/") +
                                             (single ? "update-single.json" : "update.json")))
                .object();
        QCOMPARE(members(published), members(example));
        // Only the platforms layout has an entry per target; that entry is compared with the
        // example's linux-x86_64 entry.
        if (!single) {
            QCOMPARE(members(published["platforms"].toObject()[UpdateTarget::current().name()].toObject()),
                     members(example["platforms"].toObject()["linux-x86_64"].toObject()));
        }
    }
}

// The host takes the service as one of its services and forwards both calls to it, turning an
// offer into UpdateInfo.
void TestUpdateService::desktopHostUsesTheService() {
    publish(QStringLiteral("host"), Release());
    DesktopHost::Services services;
    services.updates = service(endpoint(QStringLiteral("host")));
    DesktopHost host(embeddedAppConfig(), std::move(services));
    // The outer optional shows the callback ran; the inner one shows whether an update was
    // offered.
    std::optional<std::optional<UpdateInfo>> info;
    host.checkForUpdate([&](std::optional<UpdateInfo> update, QString error) {
        // A failure here only returns from the callback, leaving info unset, so the wait below
        // times out.
        QCOMPARE(error, QString());
        info = update;
    });
    QTRY_VERIFY_WITH_TIMEOUT(info.has_value(), 30000);
    QVERIFY(info->has_value());
    QCOMPARE((*info)->currentVersion, QStringLiteral("0.1.28"));
    QCOMPARE((*info)->version, QStringLiteral("0.1.29"));
    QCOMPARE((*info)->date, QStringLiteral("2026-01-15T08:00:00Z"));
    // The host passes the release notes on as the body.
    QCOMPARE((*info)->body, Release().notes);
    qint64 received = 0;
    std::optional<QString> done;
    // Only the last received count is kept; the total is ignored.
    host.downloadAndInstallUpdate([&](qint64 r, std::optional<qint64>) { received = r; },
                                  [&](QString error) { done = error; });
    QTRY_VERIFY_WITH_TIMEOUT(done.has_value(), 30000);
    QCOMPARE(*done, QString());
    // The last progress report covered the whole package.
    QCOMPARE(received, m_package.size());
    QCOMPARE(m_installed->contents.value(0), m_package);
}

// Supplies main, which makes the application object and runs the test functions, with init before
// each one.
QTEST_MAIN(TestUpdateService)
#include "tst_updateservice.moc"
