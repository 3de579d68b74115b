// A notification server for tests: owns org.freedesktop.Notifications on the session bus and
// writes every Notify call it receives to standard output as one line of JSON. With --refuse it
// answers every Notify with an error instead.
#include <QCoreApplication>
#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusContext>
#include <QDBusError>
#include <QDBusMessage>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTextStream>
#include <QVariantMap>

#include <cstdio>

namespace {

const QString service = QStringLiteral("org.freedesktop.Notifications");

// The "image-data" hint, (iiibiiay), as far as a test looks at it.
QJsonObject imageData(const QVariant& value) {
    // A hint that arrives already demarshalled into another type is reported by its type name
    // instead of being read as a structure.
    if (!value.canConvert<QDBusArgument>())
        return {{"error", QStringLiteral("not a structure: %1").arg(value.typeName())}};
    const QDBusArgument argument = value.value<QDBusArgument>();
    // The signature is checked before streaming, because reading fields out of a differently
    // shaped structure would misread every later field.
    if (argument.currentSignature() != QLatin1String("(iiibiiay)"))
        return {{"error", QStringLiteral("signature %1").arg(argument.currentSignature())}};
    int width = 0, height = 0, rowStride = 0, bitsPerSample = 0, channels = 0;
    bool hasAlpha = false;
    QByteArray data;
    argument.beginStructure();
    argument >> width >> height >> rowStride >> hasAlpha >> bitsPerSample >> channels >> data;
    argument.endStructure();
    int opaque = 0; // pixels with some colour: the image is not blank
    // Reads every fourth byte as the alpha of packed 4-byte pixels, so a 2x2 image's 16 bytes give
    // alphas at indices 3, 7, 11 and 15; the count means something only for 4-channel data, which
    // the test checks through "channels".
    for (qsizetype i = 3; i < data.size(); i += 4)
        opaque += static_cast<unsigned char>(data[i]) > 0 ? 1 : 0;
    return {{"width", width},
            {"height", height},
            {"rowStride", rowStride},
            {"hasAlpha", hasAlpha},
            {"bitsPerSample", bitsPerSample},
            {"channels", channels},
            {"bytes", data.size()},
            {"opaquePixels", opaque}};
}

// QDBusContext is inherited so that Notify can call sendErrorReply on the message it is handling;
// the class info sets the interface name the exported slots answer on.
class Recorder : public QObject, protected QDBusContext {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.Notifications")
public:
    explicit Recorder(bool refuse)
        : m_refuse(refuse) {}

public slots:
    // The parameter list and uint return mirror the spec's Notify call, which is how the bus finds
    // this slot by signature.
    uint Notify(const QString& appName, uint replacesId, const QString& appIcon, const QString& summary,
                const QString& body, const QStringList& actions, const QVariantMap& hints,
                int expireTimeout) {
        QJsonObject hintsJson;
        for (auto it = hints.begin(); it != hints.end(); ++it)
            hintsJson.insert(it.key(), it.key() == QLatin1String("image-data")
                                           ? QJsonValue(imageData(it.value()))
                                           : QJsonValue::fromVariant(it.value()));
        // The uint id is widened to qint64, which holds every uint value, before it goes into
        // JSON.
        const QJsonObject call{{"app_name", appName}, {"replaces_id", static_cast<qint64>(replacesId)},
                               {"app_icon", appIcon}, {"summary", summary},
                               {"body", body},        {"actions", QJsonValue::fromVariant(actions)},
                               {"hints", hintsJson},  {"expire_timeout", expireTimeout},
                               {"refused", m_refuse}};
        // stdout to a pipe is block-buffered, so without the flush the test could wait for a line
        // that sits in this process's buffer.
        std::fputs(QJsonDocument(call).toJson(QJsonDocument::Compact).constData(), stdout);
        std::fputc('\n', stdout);
        std::fflush(stdout);
        // The call is recorded before refusing, so the test sees both the request line and the
        // later error.
        if (m_refuse) {
            sendErrorReply(QStringLiteral("org.freedesktop.Notifications.Error.Refused"),
                           QStringLiteral("refused for the test"));
            // After sendErrorReply this value is not sent; the error is the reply.
            return 0;
        }
        // Pre-increment makes the first accepted call return 1, so a successful reply is never 0.
        return ++m_lastId;
    }
    QStringList GetCapabilities() { return {QStringLiteral("body")}; }
    void CloseNotification(uint) {}
    // The non-const reference parameters become D-Bus out arguments after the returned server
    // name.
    QString GetServerInformation(QString& vendor, QString& version, QString& specVersion) {
        vendor = QStringLiteral("Mireva tests");
        version = QStringLiteral("1");
        specVersion = QStringLiteral("1.2");
        return QStringLiteral("notification-recorder");
    }

private:
    bool m_refuse;
    uint m_lastId = 0;
};

} // namespace

int main(int argc, char* argv[]) {
    QCoreApplication app(argc, argv);
    // "--refuse" anywhere in the arguments turns refusal on for the whole run.
    Recorder recorder(app.arguments().contains(QStringLiteral("--refuse")));
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected()) {
        std::fprintf(stderr, "no session bus: %s\n", qPrintable(bus.lastError().message()));
        return 1;
    }
    // The object is registered before the name is claimed, so no call can reach the name before a
    // handler exists. If another server already owns the name, registerService fails and the
    // process exits with status 1.
    if (!bus.registerObject(QStringLiteral("/org/freedesktop/Notifications"), &recorder,
                            QDBusConnection::ExportAllSlots) ||
        !bus.registerService(service)) {
        std::fprintf(stderr, "cannot own %s: %s\n", qPrintable(service),
                     qPrintable(bus.lastError().message()));
        return 1;
    }
    // The test waits for this line before it sends anything.
    std::puts("ready");
    std::fflush(stdout);
    return app.exec();
}

#include "notification_recorder.moc"
