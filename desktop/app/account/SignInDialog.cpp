/*
 * Builds the sign-in card as a fixed-width stack of two views: a form for password login, SMS
 * login, registration and password reset, and a WeChat QR view. Mode, method, busy, waiting and
 * countdown state live in members. Each state change ends in refresh(), which derives every
 * visibility, text and enabled flag from that state. A submission is checked locally, marks the
 * card busy and emits one request signal. The controller answers through submitFinished,
 * codeRequestFinished and the WeChat slots. All timers (code countdown, reset-done pause, WeChat
 * polling and timeout) are made and stopped through the Clock.
 */
#include "SignInDialog.h"

#include "WechatQrView.h"
#include "ui/Appearance.h"
#include "ui/Spinner.h"
#include "ui/Theme.h"

#include <QHBoxLayout>
#include <QIcon>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPushButton>
#include <QStackedWidget>
#include <QStyle>
#include <QToolButton>
#include <QToolTip>
#include <QVBoxLayout>

#include <functional>

namespace mireva {

namespace {

// The object name is the selector the style sheet in restyle() uses for this label.
QLabel* label(const QString& text, const QString& name, QWidget* parent) {
    auto* l = new QLabel(text, parent);
    l->setObjectName(name);
    return l;
}

// A flat button named "link", which restyle() styles as accent-coloured text that is underlined on
// hover and on focus.
QPushButton* linkButton(const QString& text, QWidget* parent) {
    auto* b = new QPushButton(text, parent);
    b->setObjectName(QStringLiteral("link"));
    b->setFlat(true);
    b->setCursor(Qt::PointingHandCursor);
    return b;
}

// masked switches the echo to password dots. The 40-pixel minimum height matches the send-code
// button beside the code field.
QLineEdit* field(const QString& placeholder, bool masked, QWidget* parent) {
    auto* f = new QLineEdit(parent);
    // A screen reader reads the name, not the placeholder.
    f->setPlaceholderText(placeholder);
    f->setAccessibleName(placeholder);
    if (masked)
        f->setEchoMode(QLineEdit::Password);
    f->setMinimumHeight(40);
    return f;
}

// Keeps only digits, at most max of them; the cursor stays after the digits it followed.
void digitsOnly(QLineEdit* f, int max) {
    // Rebuilds the text from its digits and counts how many digits stood before the old cursor.
    // For example, "1a2" with the cursor after "a" (position 2) gives "12" and a cursor of 1,
    // right after the "1".
    QObject::connect(f, &QLineEdit::textChanged, f, [f, max](const QString& text) {
        QString digits;
        int cursor = 0;
        const int at = f->cursorPosition();
        for (qsizetype i = 0; i < text.size(); ++i) {
            const QChar c = text.at(i);
            if (c >= QLatin1Char('0') && c <= QLatin1Char('9')) {
                digits += c;
                if (i < at)
                    ++cursor;
            }
        }
        // Truncation comes after counting, so a cursor beyond max is clamped when it is set below.
        digits.truncate(max);
        // setText fires textChanged again. The second pass finds clean text equal to itself and
        // stops here, which ends the recursion.
        if (digits != text) {
            f->setText(digits);
            f->setCursorPosition(qMin<int>(cursor, digits.size()));
        }
    });
}

// The arrow of a back link: the right arrow mirrored.
QPixmap backArrow(const QColor& color, qreal dpr) {
    // The right arrow is flipped horizontally only, so it points left.
    return QPixmap::fromImage(
        theme::icon(QStringLiteral("arrow-right"), color, 14, dpr).toImage().mirrored(true, false));
}

} // namespace

SignInDialog::SignInDialog(Clock* clock, Appearance& appearance, QWidget* parent)
    : QWidget(parent)
    , m_clock(clock)
    , m_appearance(appearance) {
    // The object name and the fixed width of 420 matter for layout: sizeHint reports width(), so
    // only the height follows the shown view.
    setObjectName(QStringLiteral("signInDialog"));
    setFixedWidth(420);
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    m_views = new QStackedWidget(this);
    outer->addWidget(m_views);

    // The form view.
    m_formView = new QWidget(m_views);
    auto* form = new QVBoxLayout(m_formView);
    form->setContentsMargins(36, 16, 36, 26);
    form->setSpacing(10);
    // The close button only emits closeRequested. Closing is left to whoever owns the card, which
    // should then call dialogClosed().
    m_close = new QToolButton(m_formView);
    m_close->setAccessibleName(QStringLiteral("关闭"));
    m_close->setObjectName(QStringLiteral("closeSignIn"));
    m_close->setAutoRaise(true);
    m_close->setFixedSize(30, 30);
    m_close->setCursor(Qt::PointingHandCursor);
    connect(m_close, &QToolButton::clicked, this, &SignInDialog::closeRequested);
    form->addWidget(m_close, 0, Qt::AlignRight);
    m_title = label(QString(), QStringLiteral("title"), m_formView);
    m_title->setAlignment(Qt::AlignCenter);
    form->addWidget(m_title);
    m_subtitle = label(QString(), QStringLiteral("muted"), m_formView);
    m_subtitle->setAlignment(Qt::AlignCenter);
    form->addWidget(m_subtitle);
    form->addSpacing(6);
    // WA_StyledBackground makes the plain widget paint the promptBar rule's background and rounded
    // corners from the style sheet.
    m_promptBar = new QWidget(m_formView);
    m_promptBar->setObjectName(QStringLiteral("promptBar"));
    m_promptBar->setAttribute(Qt::WA_StyledBackground);
    auto* promptRow = new QHBoxLayout(m_promptBar);
    promptRow->setContentsMargins(12, 8, 12, 8);
    promptRow->setSpacing(8);
    m_promptIcon = label(QString(), QStringLiteral("promptIcon"), m_promptBar);
    m_promptIcon->setFixedSize(16, 16);
    promptRow->addWidget(m_promptIcon, 0, Qt::AlignTop);
    m_prompt = label(QString(), QStringLiteral("prompt"), m_promptBar);
    m_prompt->setWordWrap(true);
    promptRow->addWidget(m_prompt, 1);
    form->addWidget(m_promptBar);

    // The whole form body is hidden as one block while the reset-done panel is shown.
    m_formBody = new QWidget(m_formView);
    auto* body = new QVBoxLayout(m_formBody);
    body->setContentsMargins(0, 0, 0, 0);
    body->setSpacing(10);
    m_tabs = new QWidget(m_formBody);
    m_tabs->setObjectName(QStringLiteral("tabs"));
    auto* tabs = new QHBoxLayout(m_tabs);
    tabs->setContentsMargins(4, 4, 4, 4);
    tabs->setSpacing(4);
    // The two method tabs are shown only in Login mode. Their "active" property drives the
    // highlighted style.
    m_tabPassword = new QPushButton(QStringLiteral("密码登录"), m_tabs);
    m_tabSms = new QPushButton(QStringLiteral("短信登录"), m_tabs);
    for (QPushButton* t : {m_tabPassword, m_tabSms}) {
        t->setObjectName(QStringLiteral("tab"));
        t->setCursor(Qt::PointingHandCursor);
        tabs->addWidget(t);
    }
    connect(m_tabPassword, &QPushButton::clicked, this, &SignInDialog::choosePassword);
    connect(m_tabSms, &QPushButton::clicked, this, &SignInDialog::chooseSms);
    body->addWidget(m_tabs);
    m_back = linkButton(QStringLiteral("返回登录"), m_formBody);
    connect(m_back, &QPushButton::clicked, this, &SignInDialog::backToLogin);
    body->addWidget(m_back, 0, Qt::AlignLeft);

    m_phone = field(QStringLiteral("手机号"), false, m_formBody);
    m_phone->setInputMethodHints(Qt::ImhDialableCharactersOnly);
    // At most 11 digits. The send-code button is enabled only when exactly 11 are present.
    digitsOnly(m_phone, 11);
    body->addWidget(m_phone);
    m_codeRow = new QWidget(m_formBody);
    auto* codeRow = new QHBoxLayout(m_codeRow);
    codeRow->setContentsMargins(0, 0, 0, 0);
    codeRow->setSpacing(8);
    m_code = field(QStringLiteral("短信验证码"), false, m_codeRow);
    m_code->setInputMethodHints(Qt::ImhDigitsOnly);
    // Codes are capped at 6 digits.
    digitsOnly(m_code, 6);
    codeRow->addWidget(m_code, 1);
    m_sendCode = new QPushButton(m_codeRow);
    m_sendCode->setObjectName(QStringLiteral("ghostButton"));
    m_sendCode->setMinimumWidth(112);
    m_sendCode->setMinimumHeight(40);
    m_sendCode->setCursor(Qt::PointingHandCursor);
    connect(m_sendCode, &QPushButton::clicked, this, &SignInDialog::requestCode);
    codeRow->addWidget(m_sendCode);
    body->addWidget(m_codeRow);
    // The placeholder stays empty here; refresh() sets the text and accessible name per mode.
    m_password = field(QString(), true, m_formBody);
    body->addWidget(m_password);
    m_confirm = field(QStringLiteral("确认密码"), true, m_formBody);
    body->addWidget(m_confirm);
    // Enter in any of the four fields submits, and submit() itself ignores Enter while busy.
    for (QLineEdit* f : {m_phone, m_code, m_password, m_confirm}) {
        connect(f, &QLineEdit::returnPressed, this, &SignInDialog::submit);
        // The bubble of an empty field goes as soon as the user types.
        connect(f, &QLineEdit::textEdited, this, &SignInDialog::hideRequiredHint);
    }
    // Each phone edit re-runs refresh() so the send-code button's enabled state follows the digit
    // count.
    connect(m_phone, &QLineEdit::textChanged, this, &SignInDialog::refresh);

    m_error = label(QString(), QStringLiteral("error"), m_formBody);
    m_error->setWordWrap(true);
    body->addWidget(m_error);
    m_submit = new QPushButton(m_formBody);
    m_submit->setObjectName(QStringLiteral("primary"));
    m_submit->setMinimumHeight(42);
    m_submit->setCursor(Qt::PointingHandCursor);
    m_submit->setLayoutDirection(Qt::RightToLeft); // the arrow after the text
    connect(m_submit, &QPushButton::clicked, this, &SignInDialog::submit);
    // The spinner is laid out inside the submit button, centred. While busy it replaces the
    // button's text and icon.
    auto* spinnerRow = new QHBoxLayout(m_submit);
    spinnerRow->setContentsMargins(0, 0, 0, 0);
    // The colour is read through a lambda on every use, so a theme change reaches the spinner
    // without restyling it.
    m_submitSpinner = new Spinner(
        clock, [this] { return m_appearance.palette().accentText; }, 18, m_submit);
    m_submitSpinner->hide();
    spinnerRow->addWidget(m_submitSpinner, 0, Qt::AlignCenter);
    body->addWidget(m_submit);
    m_forgot = linkButton(QStringLiteral("忘记密码？"), m_formBody);
    connect(m_forgot, &QPushButton::clicked, this, &SignInDialog::forgotPassword);
    body->addWidget(m_forgot, 0, Qt::AlignRight);
    // The switch line: a question and a link-like button, so that a screen reader (and a
    // keyboard) reaches the link as a control.
    auto* switchLine = new QWidget(m_formBody);
    auto* switchRow = new QHBoxLayout(switchLine);
    switchRow->setContentsMargins(0, 0, 0, 0);
    switchRow->setSpacing(0);
    switchRow->addStretch(1);
    m_switch = label(QString(), QStringLiteral("muted"), switchLine);
    switchRow->addWidget(m_switch);
    m_switchLink = new QPushButton(switchLine);
    m_switchLink->setObjectName(QStringLiteral("inlineLink"));
    m_switchLink->setFlat(true);
    m_switchLink->setCursor(Qt::PointingHandCursor);
    connect(m_switchLink, &QPushButton::clicked, this, &SignInDialog::switchMode);
    switchRow->addWidget(m_switchLink);
    switchRow->addStretch(1);
    body->addWidget(switchLine);

    m_other = new QWidget(m_formBody);
    auto* other = new QVBoxLayout(m_other);
    other->setContentsMargins(0, 4, 0, 0);
    other->setSpacing(8);
    auto* divider = new QHBoxLayout;
    divider->setSpacing(10);
    m_otherLabel = label(QStringLiteral("其他登录方式"), QStringLiteral("faint"), m_other);
    // Two one-pixel lines stretch on each side of the label to form the divider.
    for (int i = 0; i < 2; ++i) {
        auto* line = new QWidget(m_other);
        line->setObjectName(QStringLiteral("dividerLine"));
        line->setAttribute(Qt::WA_StyledBackground);
        line->setFixedHeight(1);
        m_dividerLines << line;
    }
    divider->addWidget(m_dividerLines[0], 1, Qt::AlignVCenter);
    divider->addWidget(m_otherLabel);
    divider->addWidget(m_dividerLines[1], 1, Qt::AlignVCenter);
    other->addLayout(divider);
    m_wechat = new QToolButton(m_other);
    m_wechat->setAccessibleName(QStringLiteral("微信登录"));
    m_wechat->setObjectName(QStringLiteral("wechat"));
    m_wechat->setToolTip(QStringLiteral("微信登录"));
    m_wechat->setFixedSize(44, 44);
    m_wechat->setIconSize(QSize(22, 22));
    m_wechat->setCursor(Qt::PointingHandCursor);
    connect(m_wechat, &QToolButton::clicked, this, &SignInDialog::startWechat);
    other->addWidget(m_wechat, 0, Qt::AlignHCenter);
    body->addWidget(m_other);

    // The two documents are link-like buttons, which Tab reaches, Enter opens and a screen
    // reader reads as controls by their names (links inside a label's text it reads as text).
    m_consentLine = new QWidget(m_formBody);
    m_consentLine->setObjectName(QStringLiteral("consentLine"));
    auto* consentRow = new QHBoxLayout(m_consentLine);
    consentRow->setContentsMargins(0, 0, 0, 0);
    consentRow->setSpacing(0);
    consentRow->addStretch(1);
    m_consent = label(QString(), QStringLiteral("faint"), m_consentLine);
    consentRow->addWidget(m_consent);
    // Each document button emits legalDocumentRequested with its type, "terms" or "privacy".
    // Opening the document is left to the receiver.
    const auto documentLink = [this, consentRow](const QString& text, const QString& type) {
        auto* b = new QPushButton(text, m_consentLine);
        b->setObjectName(QStringLiteral("consentLink"));
        b->setFlat(true);
        b->setCursor(Qt::PointingHandCursor);
        b->setAccessibleDescription(QStringLiteral("查看") + text);
        connect(b, &QPushButton::clicked, this, [this, type] { emit legalDocumentRequested(type); });
        consentRow->addWidget(b);
        return b;
    };
    m_terms = documentLink(QStringLiteral("服务协议"), QStringLiteral("terms"));
    consentRow->addWidget(label(QStringLiteral("和"), QStringLiteral("faint"), m_consentLine));
    m_privacy = documentLink(QStringLiteral("隐私政策"), QStringLiteral("privacy"));
    consentRow->addStretch(1);
    body->addWidget(m_consentLine);
    form->addWidget(m_formBody);

    // The reset-done panel sits in the form view beside the form body. It is shown only after a
    // successful reset, then hidden again by the reset timer.
    m_resetDone = new QWidget(m_formView);
    auto* done = new QVBoxLayout(m_resetDone);
    done->setContentsMargins(0, 24, 0, 24);
    done->setSpacing(8);
    auto* check = label(QStringLiteral("✓"), QStringLiteral("doneMark"), m_resetDone);
    check->setAlignment(Qt::AlignCenter);
    // The green check colour is fixed here, so restyle() and theme changes leave it unchanged.
    check->setStyleSheet(QStringLiteral("color:#16a34a; font-size:34pt; font-weight:700;"));
    done->addWidget(check);
    auto* doneTitle = label(QStringLiteral("密码重置成功"), QStringLiteral("heading"), m_resetDone);
    doneTitle->setAlignment(Qt::AlignCenter);
    done->addWidget(doneTitle);
    auto* doneLine = label(QStringLiteral("正在返回登录..."), QStringLiteral("muted"), m_resetDone);
    doneLine->setAlignment(Qt::AlignCenter);
    done->addWidget(doneLine);
    m_resetDone->hide();
    form->addWidget(m_resetDone);
    m_views->addWidget(m_formView);

    m_qrView = new WechatQrView(clock, appearance, m_views);
    connect(m_qrView, &WechatQrView::backRequested, this, &SignInDialog::leaveQrView);
    // The QR view's request to open the page in a browser is forwarded unchanged to the
    // controller.
    connect(m_qrView, &WechatQrView::openPageRequested, this, &SignInDialog::wechatPageOpenRequested);
    m_views->addWidget(m_qrView);

    connect(&appearance, &Appearance::changed, this, &SignInDialog::restyle);
    // The form view comes first, then styling, then refresh() to fill Login mode's texts and
    // visibility. Before that refresh the labels are empty.
    showView(m_formView);
    restyle();
    refresh();
}

SignInDialog::~SignInDialog() = default;

void SignInDialog::showView(QWidget* view) {
    m_views->setCurrentWidget(view);
    layout()->invalidate(); // the host re-reads the card's height
}

// The card is as high as the view it shows, not as the tallest of the two.
QSize SignInDialog::sizeHint() const {
    const QWidget* view = m_views->currentWidget();
    // The view's hint is raised to at least its minimum hint, so the card never reports less
    // height than its current view needs.
    return QSize(width(), view->sizeHint().expandedTo(view->minimumSizeHint()).height());
}

QSize SignInDialog::minimumSizeHint() const {
    return QSize(width(), m_views->currentWidget()->minimumSizeHint().height());
}

QString SignInDialog::error() const {
    return m_error->text();
}
bool SignInDialog::isQrViewShown() const {
    return m_views->currentWidget() == m_qrView;
}
QUrl SignInDialog::wechatUrl() const {
    return m_qrView->url();
}
QWidget* SignInDialog::qrWaiting() const {
    return m_qrView->waitingRow();
}
QWidget* SignInDialog::qrSpinner() const {
    return m_qrView->spinner();
}
QLabel* SignInDialog::qrFrame() const {
    return m_qrView->frame();
}
QPushButton* SignInDialog::qrBackLink() const {
    return m_qrView->backLink();
}
// isHidden reflects the explicit show and hide calls, so the answer is right even while the dialog
// itself is not on screen.
bool SignInDialog::isResetDoneShown() const {
    return !m_resetDone->isHidden();
}

void SignInDialog::setWebFrames(WebFrameLoader* webFrames) {
    m_qrView->setWebFrames(webFrames);
}

// The prompt bar appears only in Login mode and only when this text is not empty.
void SignInDialog::setPrompt(const QString& prompt) {
    m_prompt->setText(prompt);
    refresh();
}

// Returns the first shown, empty field, in the same order requireFilled() checks; if none is
// empty, it returns the phone field. isVisibleTo works before the dialog itself is shown.
QLineEdit* SignInDialog::firstField() const {
    for (QLineEdit* f : {m_phone, m_code, m_password, m_confirm})
        if (f->isVisibleTo(this) && f->text().isEmpty())
            return f;
    return m_phone;
}

// The tooltip is global, so it is hidden only when this card showed it, which leaves other
// widgets' tooltips alone.
void SignInDialog::hideRequiredHint() {
    if (!m_requiredHintShown)
        return;
    m_requiredHintShown = false;
    QToolTip::hideText();
}

// One message goes to both views. An empty text clears both, and refresh() then hides the form's
// error label.
void SignInDialog::setError(const QString& error) {
    hideRequiredHint();
    m_error->setText(error);
    m_qrView->setError(error);
    refresh();
}

// Icons are rendered again at the current device pixel ratio. They are also re-rendered on theme
// changes.
void SignInDialog::restyle() {
    const Palette& p = m_appearance.palette();
    const qreal dpr = devicePixelRatioF();
    m_close->setIcon(theme::icon(QStringLiteral("close"), p.textMuted, 16, dpr));
    m_wechat->setIcon(theme::icon(QStringLiteral("wechat"), QColor("#07C160"), 22, dpr));
    m_promptIcon->setPixmap(theme::icon(QStringLiteral("info"), p.accent, 16, dpr));
    m_back->setIcon(backArrow(p.accent, dpr));
    const auto c = [](const QColor& col) {
        return col.name(QColor::HexArgb);
    };
    // The first arg call fills %1 to %9. The second fills %10, the lowest placeholder still left.
    setStyleSheet(
        QStringLiteral(
            "QWidget#promptBar { background:%1; border-radius:10px; }"
            "QLabel#prompt { color:%2; background:transparent; }"
            "QWidget#dividerLine { background:%7; }"
            "QWidget#tabs { background:%3; border-radius:10px; }"
            "QPushButton#tab { border:none; border-radius:8px; padding:7px; color:%4; "
            "background:transparent; }"
            "QPushButton#tab[active=\"true\"] { background:%5; color:%6; font-weight:600; }"
            "QPushButton#link { border:none; color:%2; background:transparent; padding:2px; }"
            "QPushButton#link:hover { text-decoration: underline; }"
            "QPushButton#inlineLink { border:none; color:%2; background:transparent; padding:0; }"
            "QPushButton#consentLink { border:none; color:%2; background:transparent; padding:0;"
            " font-size:9pt; }"
            "QPushButton#ghostButton { border:1px solid %7; border-radius:10px; color:%2; background:%5; }"
            "QPushButton#ghostButton:disabled { color:%8; }"
            "QToolButton#wechat { border:1px solid %7; border-radius:22px; background:%5; }"
            "QToolButton#wechat:hover { background:%9; }"
            "QToolButton#wechat:disabled { background:%3; }"
            "QLabel#qrFrame { border:1px solid %7; border-radius:12px; background:%5; color:%4; }"
            // The keyboard focus: the theme's ring on every control of the card.
            "QPushButton#tab:focus, QPushButton#ghostButton:focus { border:2px solid %10; }"
            "QPushButton#link:focus, QPushButton#inlineLink:focus, QPushButton#consentLink:focus {"
            " border:none; text-decoration: underline; "
            "background:%1; border-radius:4px; }"
            "QToolButton#wechat:focus { border:2px solid %10; }"
            "QToolButton#closeSignIn:focus { border:2px solid %10; border-radius:6px; }")
            .arg(c(p.accentSoft), c(p.accent), c(p.surface), c(p.textMuted), c(p.card), c(p.text),
                 c(p.border), c(p.textFaint), c(p.cardHover))
            .arg(c(theme::focusRingColor(p))));
    // While busy the submit button drops its arrow icon, because the spinner takes its place.
    m_submit->setIcon(m_busy ? QIcon()
                             : QIcon(theme::icon(QStringLiteral("arrow-right"), p.accentText, 16, dpr)));
    update();
}

// Derives the whole form from mode and method. For example, Login with Sms shows the tabs and the
// code row and hides the password, confirm field and forgot link. Register shows code, password
// and confirm with no tabs.
void SignInDialog::refresh() {
    const bool login = m_mode == Mode::Login;
    const bool reg = m_mode == Mode::Register;
    const bool reset = m_mode == Mode::ResetPassword;
    const bool sms = login && m_method == Method::Sms;
    m_title->setText(login ? QStringLiteral("欢迎回来")
                     : reg ? QStringLiteral("加入 Mireva")
                           : QStringLiteral("重置密码"));
    m_subtitle->setText(login ? QStringLiteral("请登录您的账号以同步数据")
                        : reg ? QStringLiteral("创建一个新账号开始您的任务管理")
                              : QStringLiteral("通过短信验证码重置您的密码"));
    m_promptBar->setVisible(login && !m_prompt->text().isEmpty());
    m_tabs->setVisible(login);
    // Changing a dynamic property does not restyle by itself; unpolish and polish make the
    // [active="true"] rule apply again.
    for (auto [tab, active] : {std::pair{m_tabPassword, !sms}, std::pair{m_tabSms, sms}}) {
        tab->setProperty("active", active);
        tab->style()->unpolish(tab);
        tab->style()->polish(tab);
    }
    m_back->setVisible(reset);
    m_codeRow->setVisible(!login || sms);
    m_password->setVisible(!sms);
    // A new password is shown its whole rule before the first submit.
    m_password->setPlaceholderText(login ? QStringLiteral("请输入密码")
                                   : reg ? QStringLiteral("设置密码 (不少于6位，含字母和数字)")
                                         : QStringLiteral("输入新密码 (不少于6位，含字母和数字)"));
    m_password->setAccessibleName(m_password->placeholderText());
    m_password->setAccessibleDescription(login ? QString() : signin::messages::PasswordRule);
    m_confirm->setVisible(!login);
    m_sendCode->setText(m_countdown > 0 ? QStringLiteral("%1s 后可重试").arg(m_countdown)
                                        : QStringLiteral("获取验证码"));
    // Code requests are blocked during the countdown and until the phone has exactly 11 digits.
    m_sendCode->setEnabled(m_countdown == 0 && m_phone->text().size() == 11);
    m_error->setVisible(!m_error->text().isEmpty());
    m_submit->setText(m_busy  ? QString()
                      : login ? QStringLiteral("登录 Mireva")
                      : reg   ? QStringLiteral("注册新账号")
                              : QStringLiteral("重置密码"));
    m_submit->setEnabled(!m_busy);
    m_submitSpinner->setVisible(m_busy);
    m_forgot->setVisible(login && !sms);
    m_switch->setText(login ? QStringLiteral("还没有账号？")
                      : reg ? QStringLiteral("已有账号？")
                            : QStringLiteral("想起密码了？"));
    m_switchLink->setText(login ? QStringLiteral("立即注册") : QStringLiteral("点击登录"));
    m_other->setVisible(!reset);
    // The WeChat button stays disabled for the whole attempt, from the url request until
    // stopWechat().
    m_wechat->setEnabled(!m_waiting);
    const QString word = login ? QStringLiteral("登录")
                         : reg ? QStringLiteral("注册")
                               : QStringLiteral("重置密码");
    m_consent->setText(word + QStringLiteral("即代表您同意 "));
    // The form body hides while the reset-done panel is shown, which leaves only the panel and the
    // close button.
    const bool resetDone = !m_resetDone->isHidden();
    m_formBody->setVisible(!resetDone);
    m_qrView->setWaiting(m_waiting);
}

// phone selects whether the phone number is cleared too; every other field is always cleared.
void SignInDialog::clearFields(bool phone) {
    if (phone)
        m_phone->clear();
    m_password->clear();
    m_confirm->clear();
    m_code->clear();
}

// Switching method clears the other method's secret, so a typed code or password does not linger
// hidden in the form.
void SignInDialog::choosePassword() {
    m_method = Method::Password;
    m_code->clear();
    setError(QString());
}

void SignInDialog::chooseSms() {
    m_method = Method::Sms;
    m_password->clear();
    setError(QString());
}

// The phone number stays, and any running code countdown ends with the mode change.
void SignInDialog::forgotPassword() {
    m_mode = Mode::ResetPassword;
    clearFields(false);
    stopCountdown();
    setError(QString());
}

void SignInDialog::backToLogin() {
    m_mode = Mode::Login;
    clearFields(false);
    stopCountdown();
    setError(QString());
}

void SignInDialog::switchMode() {
    // Login becomes Register, and any other mode becomes Login. From ResetPassword the switch link
    // therefore leads back to login.
    m_mode = m_mode == Mode::Login ? Mode::Register : Mode::Login;
    clearFields(false); // the phone number stays
    stopCountdown();
    setError(QString());
}

// refresh() turns the button text back to its normal label and re-checks the phone length.
void SignInDialog::stopCountdown() {
    m_clock->stop(m_countdownTimer);
    m_countdownTimer = Clock::NoTimer;
    m_countdown = 0;
    refresh();
}

void SignInDialog::startCountdown() {
    // A running countdown is stopped first, so only one countdown timer exists at a time.
    m_clock->stop(m_countdownTimer);
    m_countdown = CodeCountdownSeconds;
    m_countdownTimer = m_clock->repeating(1000, this, [this] {
        // Each tick lowers the count by one. When it reaches zero the timer is stopped and the
        // button is enabled again.
        if (--m_countdown <= 0)
            stopCountdown();
        refresh();
    });
    refresh();
}

// The number is checked locally first; a broken number shows its message and sends nothing. The
// mode goes with the request so the controller picks the matching store call.
void SignInDialog::requestCode() {
    if (const std::optional<QString> broken = signin::codeRequestError(m_phone->text())) {
        setError(*broken);
        return;
    }
    setError(QString());
    emit codeRequested(m_mode, m_phone->text());
}

// none means the code was sent, which starts the countdown. An error without text gets this
// dialog's generic send-failed message.
void SignInDialog::codeRequestFinished(const std::optional<QString>& error) {
    if (!error) {
        startCountdown();
        return;
    }
    setError(error->isEmpty() ? QStringLiteral("发送验证码失败") : *error);
}

// Only fields shown in the current mode are required, so the hidden password in SMS login, for
// example, is never demanded.
bool SignInDialog::requireFilled() {
    // Like a form's required fields: the first empty one shown gets the focus and a hint.
    for (QLineEdit* f : {m_phone, m_code, m_password, m_confirm}) {
        if (f->isVisibleTo(this) && f->text().isEmpty()) {
            f->setFocus(Qt::OtherFocusReason);
            // The hint appears just below the field's bottom-left corner, and m_requiredHintShown
            // lets the next edit remove it.
            QToolTip::showText(f->mapToGlobal(QPoint(0, f->height())), QStringLiteral("请填写此字段。"), f);
            m_requiredHintShown = true;
            return false;
        }
    }
    return true;
}

// restyle() runs as well because the submit icon depends on m_busy, while refresh() handles the
// text, spinner and enabled state.
void SignInDialog::setBusy(bool busy) {
    m_busy = busy;
    restyle();
    refresh();
}

// Order matters: a busy card ignores the call, empty fields get the hint, and local validation
// errors stop the request. Only then is the card marked busy and exactly one request signal
// emitted.
void SignInDialog::submit() {
    if (m_busy || !requireFilled())
        return;
    const QString phone = m_phone->text();
    const std::optional<QString> broken = signin::submissionError(
        {m_mode, m_method, phone, m_code->text(), m_password->text(), m_confirm->text()});
    if (broken)
        return setError(*broken);
    setError(QString());
    // The mode at submit time is kept, so the answer is read by the operation that was actually
    // sent even if the user switches modes while waiting.
    m_submitting = m_mode;
    m_submittingMethod = m_method;
    setBusy(true);
    switch (m_mode) {
    case Mode::ResetPassword:
        emit resetRequested(phone, m_code->text(), m_password->text());
        break;
    case Mode::Register:
        emit registerRequested(phone, m_password->text(), m_code->text());
        break;
    case Mode::Login:
        if (m_method == Method::Sms)
            emit smsLoginRequested(phone, m_code->text());
        else
            emit loginRequested(phone, m_password->text());
        break;
    }
}

void SignInDialog::submitFinished(const std::optional<QString>& error) {
    // An answer with no submission pending is ignored; exchange clears the pending mode, so a
    // repeated answer is dropped as well.
    if (!m_submitting)
        return;
    const Mode mode = *std::exchange(m_submitting, std::nullopt);
    setBusy(false);
    if (mode == Mode::ResetPassword) {
        if (error) {
            setError(error->isEmpty() ? QStringLiteral("重置密码失败") : *error);
            return;
        }
        // The focus waits on the close button while the form is away, not behind the dialog.
        m_close->setFocus(Qt::OtherFocusReason);
        m_resetDone->show();
        refresh();
        // Any earlier reset-done timer is stopped before a new one starts, so only one return to
        // login is pending.
        m_clock->stop(m_resetTimer);
        // After ResetDoneMs the card goes back to Login with every field cleared, the phone
        // included, and the countdown ends.
        m_resetTimer = m_clock->singleShot(ResetDoneMs, this, [this] {
            m_resetDone->hide();
            m_mode = Mode::Login;
            clearFields(true);
            stopCountdown();
            // Focus moves to the phone field only if it is still on the close button, where it was
            // parked, so a user's own focus change is kept.
            if (m_close->hasFocus())
                m_phone->setFocus(Qt::OtherFocusReason);
        });
        return;
    }
    if (error) {
        const QString fallback =
            mode == Mode::Register ? QStringLiteral("注册失败") : QStringLiteral("登录失败");
        setError(error->isEmpty() ? fallback : *error);
        return;
    }
    // Signed in: the session has closed the dialog. The password goes too, so it does not
    // wait in the form for whoever opens the dialog after signing out.
    clearFields(true);
    stopCountdown();
}

void SignInDialog::startWechat() {
    // A second click while an attempt is waiting does nothing; the button is also disabled then.
    if (m_waiting)
        return;
    setError(QString());
    m_waiting = true;
    refresh();
    emit wechatUrlRequested();
}

// Ends any WeChat attempt. It stops both timers, returns to the form, clears the QR url and the
// session id, and re-enables the WeChat button. The timeout, the back link, closing the card, a
// url failure and a final poll answer all end here.
void SignInDialog::stopWechat() {
    m_clock->stop(m_pollTimer);
    m_clock->stop(m_timeoutTimer);
    m_pollTimer = m_timeoutTimer = Clock::NoTimer;
    m_waiting = false;
    showView(m_formView);
    m_qrView->setUrl(QUrl());
    m_wechatSession.clear();
    refresh();
}

void SignInDialog::wechatUrlFailed(const QString& error) {
    // Not waiting, or already showing a page: the answer to an abandoned request.
    if (!m_waiting || m_clock->isActive(m_pollTimer))
        return;
    stopWechat();
    // The store's message is shown after the dialog's own prefix.
    setError(QStringLiteral("错误: ") + error);
}

void SignInDialog::wechatUrlReceived(const QUrl& url, const QString& sessionId) {
    // A second page while one is shown would start a second pair of timers that nothing stops.
    if (!m_waiting || m_clock->isActive(m_pollTimer))
        return;
    // setUrl reports whether the QR view could show the page itself. If it could not, the
    // controller is asked to open the url in a browser.
    const bool embedded = m_qrView->setUrl(url);
    m_wechatSession = sessionId;
    showView(m_qrView);
    // Each tick polls with the current session id. The single-shot timeout ends the attempt with a
    // timeout message if no final answer has come by then.
    m_pollTimer =
        m_clock->repeating(WechatPollMs, this, [this] { emit wechatPollRequested(m_wechatSession); });
    m_timeoutTimer = m_clock->singleShot(WechatTimeoutMs, this, [this] {
        stopWechat();
        setError(QStringLiteral("微信登录超时，请重试"));
    });
    refresh();
    if (!embedded)
        emit wechatPageOpenRequested(url);
}

void SignInDialog::wechatPollAnswered(WechatStatus status) {
    // An inactive poll timer means the attempt already ended, so late answers are dropped. Pending
    // keeps the polling going.
    if (!m_clock->isActive(m_pollTimer) || status == WechatStatus::Pending)
        return;
    stopWechat();
    // Success ends the attempt without a message; an Error status shows the failure text in both
    // views.
    if (status == WechatStatus::Error)
        setError(QStringLiteral("微信登录超时或失败"));
}

void SignInDialog::wechatPollAnswered(const QString& sessionId, WechatStatus status) {
    // An answer for another session id belongs to an earlier attempt and is dropped.
    if (sessionId == m_wechatSession)
        wechatPollAnswered(status);
}

void SignInDialog::wechatPageOpened(bool opened) {
    m_qrView->pageOpened(opened);
}

void SignInDialog::leaveQrView() {
    stopWechat();
}

void SignInDialog::dialogClosed() {
    // Closing hides the required-field hint and ends any WeChat attempt, so no poll or timeout
    // timer outlives the visible card.
    hideRequiredHint();
    stopWechat();
}

// The card paints nothing of its own here.
void SignInDialog::paintEvent(QPaintEvent*) {}

} // namespace mireva
