#include "MainPage.h"

#include "AppStore.h"
#include "Appearance.h"
#include "ComingSoonView.h"
#include "ConfirmOverlay.h"
#include "Overlays.h"
#include "Session.h"
#include "SettingsStore.h"
#include "Sidebar.h"
#include "TitleBar.h"
#include "WindowContext.h"
#include "account/AuthStore.h"
#include "account/SignInDialog.h"
#include "core/Host.h"
#include "core/HostActions.h"
#include "tasks/TaskListView.h"
#include "tasks/TodoStore.h"

#include <QAbstractSpinBox>
#include <QApplication>
#include <QDesktopServices>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLineEdit>
#include <QLoggingCategory>
#include <QMessageBox>
#include <QPainter>
#include <QPainterPath>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QStackedWidget>
#include <QTextEdit>
#include <QVBoxLayout>

#include <QCoroTask>

namespace mireva {

Q_LOGGING_CATEGORY(lcShell, "mireva.shell")

namespace {

// A failure's message for the dialog, or none on success.
std::optional<QString> outcome(const ServiceResult<void>& result) {
    if (result.ok())
        return std::nullopt;
    return result.message();
}

SignInDialog::WechatStatus dialogStatus(AuthStore::WechatStatus status) {
    switch (status) {
    case AuthStore::WechatStatus::Success:
        return SignInDialog::WechatStatus::Success;
    case AuthStore::WechatStatus::Error:
        return SignInDialog::WechatStatus::Error;
    case AuthStore::WechatStatus::Pending:
        break;
    }
    return SignInDialog::WechatStatus::Pending;
}

// Every request of the sign-in dialog goes to the account store; the answer goes back
// to the dialog. The dialog owns the connections, so an answer after it is gone is dropped.
void answerWithAccountStore(SignInDialog& dialog, AuthStore& auth) {
    SignInDialog* d = &dialog;
    const auto submitted = [d](const ServiceResult<void>& result) {
        d->submitFinished(outcome(result));
    };
    QObject::connect(d, &SignInDialog::codeRequested, d,
                     [d, &auth](SignInDialog::Mode mode, const QString& phone) {
                         QCoro::Task<ServiceResult<void>> task =
                             mode == SignInDialog::Mode::Register        ? auth.sendVerificationCode(phone)
                             : mode == SignInDialog::Mode::ResetPassword ? auth.sendResetCode(phone)
                                                                         : auth.sendLoginCode(phone);
                         QCoro::connect(std::move(task), d, [d](const ServiceResult<void>& result) {
                             d->codeRequestFinished(outcome(result));
                         });
                     });
    QObject::connect(d, &SignInDialog::loginRequested, d,
                     [d, &auth, submitted](const QString& phone, const QString& password) {
                         QCoro::connect(auth.login(phone, password), d, submitted);
                     });
    QObject::connect(d, &SignInDialog::smsLoginRequested, d,
                     [d, &auth, submitted](const QString& phone, const QString& code) {
                         QCoro::connect(auth.loginWithSms(phone, code), d, submitted);
                     });
    QObject::connect(
        d, &SignInDialog::registerRequested, d,
        [d, &auth, submitted](const QString& phone, const QString& password, const QString& code) {
            QCoro::connect(auth.registerAccount(phone, password, std::nullopt, code), d, submitted);
        });
    QObject::connect(
        d, &SignInDialog::resetRequested, d,
        [d, &auth, submitted](const QString& phone, const QString& code, const QString& newPassword) {
            QCoro::connect(auth.resetPassword(phone, code, newPassword), d, submitted);
        });
    QObject::connect(d, &SignInDialog::wechatUrlRequested, d, [d, &auth] {
        QCoro::connect(auth.getWechatLoginUrl(), d, [d](const ServiceResult<AuthStore::WechatLogin>& result) {
            if (result.ok())
                d->wechatUrlReceived(QUrl(result.value().url), result.value().sessionId);
            else
                d->wechatUrlFailed(result.message());
        });
    });
    QObject::connect(d, &SignInDialog::wechatPollRequested, d, [d, &auth](const QString& sessionId) {
        // The dialog drops answers that belong to an attempt it has left.
        QCoro::connect(auth.checkWechatLoginStatus(sessionId), d,
                       [d, sessionId](AuthStore::WechatStatus status) {
                           d->wechatPollAnswered(sessionId, dialogStatus(status));
                       });
    });
}

} // namespace

MainPage::MainPage(WindowContext& context, Session& session, Appearance& appearance, QWidget* parent)
    : QWidget(parent)
    , m_context(context)
    , m_session(session)
    , m_appearance(appearance) {
    setObjectName(QStringLiteral("mainPage"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(1, 1, 1, 1); // inside the outline
    column->setSpacing(0);
    m_titleBar = new TitleBar(context, appearance, this);
    column->addWidget(m_titleBar);
    auto* row = new QHBoxLayout;
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);
    column->addLayout(row, 1);
    m_sidebar = new Sidebar(context, session, appearance, this);
    row->addWidget(m_sidebar);
    m_contentArea = new QWidget(this);
    m_contentArea->setObjectName(QStringLiteral("contentArea"));
    row->addWidget(m_contentArea, 1);
    auto* contentLayout = new QVBoxLayout(m_contentArea);
    contentLayout->setContentsMargins(0, 0, 0, 0);
    m_content = new QStackedWidget(m_contentArea);
    contentLayout->addWidget(m_content);

    // "todo": the task list beside the detail panel.
    m_todoView = new QWidget(m_content);
    m_todoView->setObjectName(QStringLiteral("todoView"));
    auto* todoRow = new QHBoxLayout(m_todoView);
    todoRow->setContentsMargins(0, 0, 0, 0);
    todoRow->setSpacing(0);
    m_taskList = new TaskListView(context, session, appearance, m_todoView);
    todoRow->addWidget(m_taskList, 3);
    auto* detail =
        new ComingSoonView(QStringLiteral("info"), QStringLiteral("任务详情面板（待构建）"),
                           QStringLiteral("在这里编辑所选任务的内容、日期、优先级、标签、倒计时与短信提醒。"
                                          "此版本尚未提供该面板。"),
                           appearance, m_todoView);
    detail->setObjectName(QStringLiteral("taskDetailPlaceholder"));
    detail->setMinimumWidth(300);
    todoRow->addWidget(detail, 2);
    m_content->addWidget(m_todoView);
    m_views.insert(QStringLiteral("todo"), m_todoView);

    const auto placeholder = [&](const QString& mode, const QString& icon, const QString& title,
                                 const QString& text) {
        auto* view = new ComingSoonView(icon, title, text, appearance, m_content);
        view->setObjectName(mode + QStringLiteral("View"));
        m_content->addWidget(view);
        m_views.insert(mode, view);
    };
    placeholder(QStringLiteral("calendar"), QStringLiteral("calendar"), QStringLiteral("日历视图（待构建）"),
                QStringLiteral("按月查看所有事务的日历视图尚未在此版本中提供。"));
    placeholder(QStringLiteral("note"), QStringLiteral("note"), QStringLiteral("便签（待构建）"),
                QStringLiteral("便签列表与富文本编辑器尚未在此版本中提供。"));
    placeholder(QStringLiteral("focus"), QStringLiteral("focus"), QStringLiteral("专注计时（待构建）"),
                QStringLiteral("番茄钟专注计时与每日专注记录尚未在此版本中提供。"));

    m_settings = new OverlayPanel(
        QStringLiteral("系统个性化设置"), QStringLiteral("关闭设置面板"),
        QStringLiteral("偏好设置面板（提示音、外观、开机自启动、版本与更新、快捷键一览）"
                       "尚未在此版本中提供。\n\n按 Ctrl+D 可切换亮暗主题。"),
        appearance, context.clock(), [this] { m_context.app().toggleSettings(); }, m_contentArea);
    m_settings->setObjectName(QStringLiteral("settingsPanel"));
    m_profile = new OverlayPanel(
        QStringLiteral("个人中心"), QStringLiteral("关闭"),
        QStringLiteral("个人中心（账号资料、统计与团队协作）尚未在此版本中提供。"), appearance,
        context.clock(), [this] { m_context.app().setShowProfile(false); }, m_contentArea);
    m_profile->setObjectName(QStringLiteral("profilePanel"));
    connect(m_profile->addFooterButton(QStringLiteral("退出登录"), QStringLiteral("signOut")),
            &QPushButton::clicked, this, &MainPage::confirmSignOut);
    m_signIn = new SignInOverlay(session, context.app(), context.clock(), appearance, this);
    answerWithAccountStore(*m_signIn->dialog(), context.auth());
    // No embedded browser in this build: the QR page opens in the system browser while
    // the dialog keeps polling.
    connect(m_signIn->dialog(), &SignInDialog::wechatPageOpenRequested, this, [this](const QUrl& url) {
        const bool opened =
            m_context.host() ? m_context.host()->openUrl(url) : QDesktopServices::openUrl(url);
        if (!opened)
            qCWarning(lcShell) << "could not open the WeChat sign-in page";
    });
    m_signIn->setObjectName(QStringLiteral("signInPanel"));
    m_confirm = new ConfirmOverlay(appearance, this);
    m_confirm->setObjectName(QStringLiteral("confirmation"));

    connect(m_sidebar, &Sidebar::syncRequested, this, &MainPage::syncNow);
    connect(m_sidebar, &Sidebar::widgetToggleRequested, this, [this] { toggleWidget(false); });
    connect(&context.app(), &AppStore::changed, this, &MainPage::showMode);
    connect(&session, &Session::changed, this, &MainPage::showMode);
    connect(&appearance, &Appearance::changed, this, qOverload<>(&QWidget::update));
    qApp->installEventFilter(this);
    showMode();
}

MainPage::~MainPage() {
    qApp->removeEventFilter(this);
}

void MainPage::start() {
    // Same order as WindowContext::startMainPage, through the session the views see.
    m_context.clearSyncFlags();
    QPointer<MainPage> self(this);
    m_session.fetchProfile([self] {
        if (self && self->m_session.isSignedIn())
            self->m_context.syncNow();
    });
}

QWidget* MainPage::currentView() const {
    return m_content->currentWidget();
}
QWidget* MainPage::settingsPanel() const {
    return m_settings;
}
QWidget* MainPage::profilePanel() const {
    return m_profile;
}
QWidget* MainPage::signInPanel() const {
    return m_signIn;
}

void MainPage::showMode() {
    const AppStore& app = m_context.app();
    QString mode = app.currentMode();
    if (mode == QLatin1String("profile"))
        mode = QStringLiteral("todo");
    QWidget* view = m_views.value(mode);
    if (!view)
        view = m_views.value(QStringLiteral("focus")); // any other value
    m_content->setCurrentWidget(view);
    m_settings->setVisible(app.showSettings());
    m_profile->setVisible(app.showProfile());
    m_signIn->setVisible(m_session.isLoginModalOpen());
    layoutOverlays();
    if (m_profile->isVisible())
        m_profile->raise();
    if (m_settings->isVisible())
        m_settings->raise();
    m_signIn->raise();
}

void MainPage::layoutOverlays() {
    m_settings->setGeometry(m_contentArea->rect());
    m_profile->setGeometry(m_contentArea->rect());
    m_signIn->setGeometry(rect());
    m_confirm->setGeometry(rect());
}

void MainPage::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    layoutOverlays();
}

void MainPage::paintEvent(QPaintEvent*) {
    const Palette& p = m_appearance.palette();
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath page;
    page.addRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 10, 10);
    painter.fillPath(page, p.window);
    painter.setPen(p.outline);
    painter.drawPath(page);
}

void MainPage::alert(const QString& text) {
    if (m_alert) {
        m_alert(text);
        return;
    }
    auto* box = new QMessageBox(QMessageBox::NoIcon, QStringLiteral("Mireva"), text, QMessageBox::Ok, this);
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->open();
}

void MainPage::confirmSignOut() {
    m_confirm->ask(QStringLiteral("退出登录"), QStringLiteral("您确实要退出当前的Mireva账号吗？"),
                   QStringLiteral("取消"), QStringLiteral("确定退出"), [this] {
                       m_session.logout();
                       m_context.app().setShowProfile(false);
                   });
}

void MainPage::syncNow() {
    if (!m_session.isSignedIn())
        return;
    // Notes join here once the note store exists.
    m_context.syncNow();
}

void MainPage::toggleWidget(bool fromKeyboard) {
    Host* host = m_context.host();
    if (!host) {
        if (!fromKeyboard)
            alert(QStringLiteral("请在桌面客户端中使用此功能。"));
        return;
    }
    const QString widget = QStringLiteral("widget");
    QString error;
    if (!host->hasWindow(widget))
        error = QStringLiteral("window \"widget\" not found");
    else if (host->isWindowVisible(widget))
        host->emitEvent(hostevents::widgetToggle);
    else if (!host->showWindow(widget) || !host->focusWindow(widget))
        error = QStringLiteral("the host could not show the window \"widget\"");
    if (error.isEmpty())
        return;
    if (fromKeyboard) {
        qCWarning(lcShell).noquote() << "Toggle widget shortcut error:" << error;
    } else {
        qCWarning(lcShell).noquote() << "Toggle widget error:" << error;
        alert(QStringLiteral("无法启动挂件窗口，错误详情: ") + error);
    }
}

bool MainPage::isTyping() const {
    QWidget* focus = QApplication::focusWidget();
    if (!focus || focus->window() != window())
        return false;
    if (auto* line = qobject_cast<QLineEdit*>(focus))
        return !line->isReadOnly() && !qobject_cast<QAbstractSpinBox*>(line->parentWidget());
    if (auto* text = qobject_cast<QTextEdit*>(focus))
        return !text->isReadOnly();
    if (auto* plain = qobject_cast<QPlainTextEdit*>(focus))
        return !plain->isReadOnly();
    return false;
}

void MainPage::focusTaskEntry() {
    const QList<QLineEdit*> fields = m_todoView->findChildren<QLineEdit*>();
    QLineEdit* target = nullptr;
    for (QLineEdit* f : fields)
        if (!target && f->placeholderText().contains(QStringLiteral("待办")))
            target = f;
    for (QLineEdit* f : fields)
        if (!target && f->placeholderText().contains(QStringLiteral("Enter")))
            target = f;
    if (target)
        target->setFocus(Qt::ShortcutFocusReason);
}

bool MainPage::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() != QEvent::KeyPress || !watched->isWidgetType())
        return false;
    auto* w = static_cast<QWidget*>(watched);
    if (w->window() != window() || !isVisible())
        return false;
    return handleKey(static_cast<QKeyEvent*>(event));
}

bool MainPage::handleKey(QKeyEvent* event) {
    AppStore& app = m_context.app();
    const Qt::KeyboardModifiers mods = event->modifiers() & ~(Qt::KeypadModifier | Qt::ShiftModifier);
    // An open question takes the keys: Escape cancels it, the rest reach its buttons.
    if (m_confirm->isVisible()) {
        if (event->key() == Qt::Key_Escape)
            m_confirm->cancel();
        return event->key() == Qt::Key_Escape;
    }
    if (event->key() == Qt::Key_Escape && mods == Qt::NoModifier) {
        if (app.showSettings())
            app.toggleSettings();
        else if (app.showProfile())
            app.setShowProfile(false);
        else
            m_context.todos().selectTodo(std::nullopt);
        return true;
    }
    // Ctrl, or Command on macOS (which Qt reports as Meta there).
    if (mods != Qt::ControlModifier && mods != Qt::MetaModifier)
        return false;
    if (isTyping())
        return false;
    switch (event->key()) {
    case Qt::Key_1:
        app.setMode(QStringLiteral("todo"));
        return true;
    case Qt::Key_2:
        app.setMode(QStringLiteral("calendar"));
        return true;
    case Qt::Key_3:
        app.setMode(QStringLiteral("note"));
        return true;
    case Qt::Key_4:
        app.setMode(QStringLiteral("focus"));
        return true;
    case Qt::Key_N:
        // In mode "note" this adds a note once the note store exists.
        if (app.currentMode() == QLatin1String("todo"))
            focusTaskEntry();
        return true;
    case Qt::Key_S:
        syncNow();
        return true;
    case Qt::Key_D:
        m_context.settings().setTheme(m_appearance.isDark() ? QStringLiteral("light")
                                                            : QStringLiteral("dark"));
        return true;
    case Qt::Key_Comma:
        app.toggleSettings();
        return true;
    case Qt::Key_P:
        app.toggleProfile();
        return true;
    case Qt::Key_W:
        if (!m_context.host())
            return false;
        toggleWidget(true);
        return true;
    default:
        return false;
    }
}

} // namespace mireva
