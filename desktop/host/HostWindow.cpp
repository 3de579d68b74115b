#include "HostWindow.h"

#ifdef MIREVA_WITH_X11
#include "x11/X11Window.h"
#endif

#include <QCloseEvent>
#include <QGuiApplication>
#include <QLoggingCategory>
#include <QScreen>
#include <QVBoxLayout>

namespace mireva {

Q_LOGGING_CATEGORY(lcWindow, "mireva.host.window")

namespace {
// A window that stays through "show desktop" is not an ordinary application window to the
// window manager: EWMH managers leave splash windows up when they show the desktop, and
// still let the user move them.
Qt::WindowFlags flagsFor(const WindowConfig& config) {
    return (config.onEveryDesktop ? Qt::SplashScreen : Qt::Window) | Qt::FramelessWindowHint;
}
} // namespace

HostWindow::HostWindow(const WindowConfig& config, QWidget* parent)
    : QWidget(parent, flagsFor(config))
    , m_config(config)
    , m_minimumSize(config.minimumSize) {
    setObjectName(config.label);
    setWindowTitle(config.title);
    setAttribute(Qt::WA_TranslucentBackground);
    const QScreen* screen = QGuiApplication::primaryScreen();
    const QSize available = screen ? screen->availableGeometry().size() : QSize();
    m_minimumSize = fitted(config.minimumSize, available);
    const QSize size = fitted(config.size, available);
    setMinimumSize(m_minimumSize);
    resize(size);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    if (config.centered) {
        if (screen) {
            QRect frame(QPoint(), size);
            frame.moveCenter(screen->availableGeometry().center());
            move(frame.topLeft());
        }
    }
}

QSize HostWindow::fitted(QSize wanted, QSize available) {
    return available.isValid() && !available.isEmpty() ? wanted.boundedTo(available) : wanted;
}

void HostWindow::setPage(QWidget* page) {
    if (m_page) {
        layout()->removeWidget(m_page);
        m_page->deleteLater();
    }
    m_page = page;
    if (page)
        layout()->addWidget(page);
}

void HostWindow::closeEvent(QCloseEvent* event) {
    event->ignore();
    hide();
}

void HostWindow::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
#ifdef MIREVA_WITH_X11
    applyDesktopStates();
    // Qt's X11 platform may make a new native window as it maps this one (after a change of
    // the stays-on-top hint): the new window hears of the states once it is mapped.
    QMetaObject::invokeMethod(
        this,
        [this] {
            if (isVisible())
                applyDesktopStates();
        },
        Qt::QueuedConnection);
#endif
}

void HostWindow::applyDesktopStates() {
#ifdef MIREVA_WITH_X11
    if (!m_config.inTaskbar)
        x11::addNetWmStates(this, {"_NET_WM_STATE_SKIP_TASKBAR", "_NET_WM_STATE_SKIP_PAGER"});
    if (m_config.onEveryDesktop) {
        x11::addNetWmStates(this, {"_NET_WM_STATE_STICKY"});
        x11::setOnAllDesktops(this);
    }
#endif
}

void HostWindow::moveEvent(QMoveEvent* event) {
    QWidget::moveEvent(event);
    emit moved();
}

void HostWindow::setResizable(bool resizable) {
    m_resizable = resizable;
    if (resizable) {
        setMinimumSize(m_minimumSize);
        setMaximumSize(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX);
    } else {
        setFixedSize(size());
    }
}

void HostWindow::setMinimumSizeOrNone(std::optional<QSize> size) {
    const QScreen* screen = QGuiApplication::primaryScreen();
    m_minimumSize = fitted(size.value_or(QSize(0, 0)), screen ? screen->availableGeometry().size() : QSize());
    if (m_resizable)
        setMinimumSize(m_minimumSize);
}

void HostWindow::setAlwaysOnTop(bool onTop) {
    changeFlag(Qt::WindowStaysOnTopHint, onTop);
}

void HostWindow::changeFlag(Qt::WindowType flag, bool on) {
    if (windowFlags().testFlag(flag) == on)
        return;
    const bool wasVisible = isVisible();
    const QPoint where = pos();
    setWindowFlag(flag, on);
    if (wasVisible) {
        move(where);
        show();
    }
}

} // namespace mireva
