/*
 * Sends notifications over D-Bus to org.freedesktop.Notifications. The constructor renders the
 * application icon once into raw RGBA bytes. Each notify call wraps those bytes in an image-data
 * hint, queues an asynchronous Notify call and returns. A watcher reports an error reply later
 * through a warning and the failed signal.
 */
#include "FreedesktopNotifier.h"

#include <QDBusArgument>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QIcon>
#include <QImage>
#include <QLoggingCategory>
#include <QVariantMap>

namespace {

// The "image-data" hint: raw RGBA rows, signature (iiibiiay).
struct NotificationImage {
    int width = 0;
    int height = 0;
    int rowStride = 0;
    bool hasAlpha = true;
    int bitsPerSample = 8;
    int channels = 4;
    QByteArray data;
};

// Fields are written in the exact order of the (iiibiiay) signature; changing the order changes
// what the notification server reads.
QDBusArgument& operator<<(QDBusArgument& argument, const NotificationImage& image) {
    argument.beginStructure();
    argument << image.width << image.height << image.rowStride << image.hasAlpha << image.bitsPerSample
             << image.channels << image.data;
    argument.endStructure();
    return argument;
}

// qDBusRegisterMetaType requires the reading operator alongside the writing one.
const QDBusArgument& operator>>(const QDBusArgument& argument, NotificationImage& image) {
    argument.beginStructure();
    argument >> image.width >> image.height >> image.rowStride >> image.hasAlpha >> image.bitsPerSample >>
        image.channels >> image.data;
    argument.endStructure();
    return argument;
}

} // namespace

Q_DECLARE_METATYPE(NotificationImage)

namespace mireva {

Q_LOGGING_CATEGORY(lcNotify, "mireva.host.notify")

namespace {
const QString service = QStringLiteral("org.freedesktop.Notifications");
const QString path = QStringLiteral("/org/freedesktop/Notifications");
} // namespace

FreedesktopNotifier::FreedesktopNotifier(QString appName, const QIcon& icon, QDBusConnection bus,
                                         QObject* parent)
    : QObject(parent)
    , m_appName(std::move(appName))
    , m_bus(std::move(bus)) {
    // Registered before any NotificationImage is put into a QVariant for marshalling.
    qDBusRegisterMetaType<NotificationImage>();
    if (icon.isNull())
        return;
    // Rendered at 64×64 with ratio 1.0 and converted to RGBA8888, whose byte order matches the
    // hint's 8-bit, 4-channel layout. Width and height are taken from the image, which can be
    // smaller than the size asked for.
    const QImage image =
        icon.pixmap(QSize(IconSize, IconSize), 1.0).toImage().convertToFormat(QImage::Format_RGBA8888);
    if (image.isNull())
        return;
    m_iconImage.width = image.width();
    m_iconImage.height = image.height();
    // The stride includes any row padding, and the whole buffer, stride times height, is copied.
    m_iconImage.rowStride = static_cast<int>(image.bytesPerLine());
    m_iconImage.rgba = QByteArray(reinterpret_cast<const char*>(image.constBits()), image.sizeInBytes());
}

FreedesktopNotifier::~FreedesktopNotifier() = default;

bool FreedesktopNotifier::isPermitted() const {
    if (!m_bus.isConnected() || !m_bus.interface())
        return false;
    const QDBusConnectionInterface* bus = m_bus.interface();
    // Permitted when the service is already running or the bus can start it on demand; both
    // queries block on the bus.
    return bus->isServiceRegistered(service).value() ||
           bus->activatableServiceNames().value().contains(service);
}

bool FreedesktopNotifier::notify(const QString& title, const QString& body) {
    if (!m_bus.isConnected()) {
        qCWarning(lcNotify) << "no session bus:" << m_bus.lastError().message();
        return false;
    }
    QVariantMap hints;
    // An empty buffer means no icon could be drawn, so the hint is left out.
    if (!m_iconImage.rgba.isEmpty()) {
        const NotificationImage image{
            m_iconImage.width, m_iconImage.height, m_iconImage.rowStride, true, 8, 4, m_iconImage.rgba};
        hints.insert(QStringLiteral("image-data"), QVariant::fromValue(image));
    }
    QDBusMessage call = QDBusMessage::createMethodCall(service, path, service, QStringLiteral("Notify"));
    // app_name, replaces_id, app_icon, summary, body, actions, hints, expire_timeout (-1: the server's)
    call << m_appName << uint(0) << QString() << title << body << QStringList() << hints << int(-1);
    // Asynchronous: a slow notification service must not stall the event loop.
    auto* watcher = new QDBusPendingCallWatcher(m_bus.asyncCall(call), this);
    // The title is captured by value so the failed signal can name the notification after notify
    // has returned.
    connect(watcher, &QDBusPendingCallWatcher::finished, this, [this, title](QDBusPendingCallWatcher* w) {
        // The watcher is parented to this notifier and is deleted once its reply has been read.
        w->deleteLater();
        const QDBusPendingReply<uint> reply = *w;
        if (!reply.isError())
            return;
        const QString reason = reply.error().name() + QStringLiteral(": ") + reply.error().message();
        qCWarning(lcNotify).noquote() << "Notification error:" << reason;
        emit failed(title, reason);
    });
    return true;
}

} // namespace mireva
