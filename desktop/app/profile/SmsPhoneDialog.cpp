/*
 * A modal layer with a centred card that binds or changes the SMS reminder phone in two steps held
 * by a stacked widget. refresh derives every button's visibility, enabled state and text from the
 * fields, the step, the busy flag and the resend countdown, and refits the card after each change.
 * sendCode and confirmChange only emit signals and set busy. The owner must answer with finishSend
 * or finishChange, which clear busy and either show the error or, on success, start the countdown
 * or close the dialog. The countdown runs on a Clock timer whose id is kept in m_tick until
 * stopCountdown.
 */
#include "SmsPhoneDialog.h"

#include "DigitField.h"
#include "PhoneDisplay.h"
#include "account/SignInRules.h"
#include "ui/Appearance.h"
#include "ui/ButtonKeys.h"
#include "ui/Spinner.h"
#include "ui/Theme.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>
#include <QStackedWidget>
#include <QToolButton>
#include <QVBoxLayout>

namespace mireva {

namespace {

// The card is at most this wide. cardRect narrows it further on a small layer.
constexpr int CardWidth = 400;

QLabel* wrappedLabel(const QString& text, const QString& objectName, QWidget* parent) {
    auto* label = new QLabel(text, parent);
    label->setObjectName(objectName);
    label->setWordWrap(true);
    return label;
}

} // namespace

SmsPhoneDialog::SmsPhoneDialog(Clock* clock, Appearance& appearance, QWidget* parent)
    : ModalLayer(parent)
    , m_clock(clock)
    , m_appearance(appearance) {
    setObjectName(QStringLiteral("smsPhoneDialog"));
    setAccessibleName(QStringLiteral("短信提示手机号"));
    // The layer stays hidden until open() fills it in and shows it.
    hide();
    m_card = new QWidget(this);
    m_card->setObjectName(QStringLiteral("smsPhoneCard"));
    auto* column = new QVBoxLayout(m_card);
    column->setContentsMargins(24, 20, 24, 22);
    column->setSpacing(10);

    auto* header = new QHBoxLayout;
    header->setSpacing(10);
    m_icon = new QLabel(m_card);
    m_icon->setFixedSize(36, 36);
    m_icon->setAlignment(Qt::AlignCenter);
    header->addWidget(m_icon, 0, Qt::AlignTop);
    auto* headings = new QVBoxLayout;
    headings->setSpacing(2);
    m_title = new QLabel(m_card);
    m_title->setObjectName(QStringLiteral("heading"));
    m_subtitle = wrappedLabel(QString(), QStringLiteral("muted"), m_card);
    m_note = wrappedLabel(QString(), QStringLiteral("faint"), m_card);
    headings->addWidget(m_title);
    headings->addWidget(m_subtitle);
    headings->addWidget(m_note);
    header->addLayout(headings, 1);
    m_close = new QToolButton(m_card);
    m_close->setObjectName(QStringLiteral("ghost"));
    m_close->setAccessibleName(QStringLiteral("关闭"));
    m_close->setToolTip(QStringLiteral("关闭"));
    m_close->setFocusPolicy(Qt::StrongFocus);
    connect(m_close, &QToolButton::clicked, this, &SmsPhoneDialog::close);
    header->addWidget(m_close, 0, Qt::AlignTop);
    column->addLayout(header);

    m_progress = new QWidget(m_card);
    auto* segments = new QHBoxLayout(m_progress);
    segments->setContentsMargins(0, 0, 0, 0);
    segments->setSpacing(6);
    m_segment1 = new QFrame(m_progress);
    m_segment2 = new QFrame(m_progress);
    // Both segments take equal stretch. restyle colours them by the current step.
    for (QFrame* segment : {m_segment1, m_segment2}) {
        segment->setFixedHeight(4);
        segments->addWidget(segment, 1);
    }
    column->addWidget(m_progress);

    // Page index 0 is step 1 and index 1 is step 2, which is how setStep maps a step to a page.
    m_steps = new QStackedWidget(m_card);
    // Step 1: the middle digits of the current phone.
    auto* identity = new QWidget(m_steps);
    auto* one = new QVBoxLayout(identity);
    one->setContentsMargins(0, 0, 0, 0);
    one->setSpacing(8);
    m_current = wrappedLabel(QString(), QStringLiteral("currentSmsPhone"), identity);
    one->addWidget(m_current);
    one->addWidget(wrappedLabel(QStringLiteral("请输入当前手机号的中间 4 位数字以验证身份"),
                                QStringLiteral("muted"), identity));
    m_middle = new QLineEdit(identity);
    m_middle->setObjectName(QStringLiteral("middleDigits"));
    m_middle->setPlaceholderText(QStringLiteral("输入中间 4 位数字"));
    m_middle->setAccessibleName(QStringLiteral("中间 4 位数字"));
    keepDigitsOnly(m_middle, 4);
    one->addWidget(m_middle);
    m_example = new QLabel(identity);
    m_example->setObjectName(QStringLiteral("faint"));
    m_example->setTextFormat(Qt::RichText);
    one->addWidget(m_example);
    m_steps->addWidget(identity);
    // Step 2: the new phone and its code.
    auto* bind = new QWidget(m_steps);
    auto* two = new QVBoxLayout(bind);
    two->setContentsMargins(0, 0, 0, 0);
    two->setSpacing(8);
    m_phone = new QLineEdit(bind);
    m_phone->setObjectName(QStringLiteral("newPhone"));
    keepDigitsOnly(m_phone, 11);
    two->addWidget(m_phone);
    auto* codeRow = new QHBoxLayout;
    m_code = new QLineEdit(bind);
    m_code->setObjectName(QStringLiteral("newPhoneCode"));
    m_code->setPlaceholderText(QStringLiteral("新手机号验证码"));
    m_code->setAccessibleName(QStringLiteral("新手机号验证码"));
    keepDigitsOnly(m_code, 6);
    codeRow->addWidget(m_code, 1);
    m_send = new QPushButton(QStringLiteral("获取验证码"), bind);
    m_send->setObjectName(QStringLiteral("ghost"));
    m_send->setMinimumWidth(96);
    connect(m_send, &QPushButton::clicked, this, &SmsPhoneDialog::sendCode);
    codeRow->addWidget(m_send);
    two->addLayout(codeRow);
    m_steps->addWidget(bind);
    column->addWidget(m_steps);

    m_error = wrappedLabel(QString(), QStringLiteral("error"), m_card);
    m_error->hide();
    column->addWidget(m_error);

    auto* buttons = new QHBoxLayout;
    buttons->setSpacing(8);
    m_next = new QPushButton(QStringLiteral("下一步"), m_card);
    m_next->setObjectName(QStringLiteral("primary"));
    connect(m_next, &QPushButton::clicked, this, &SmsPhoneDialog::goToStep2);
    m_back = new QPushButton(QStringLiteral("上一步"), m_card);
    m_back->setObjectName(QStringLiteral("ghost"));
    connect(m_back, &QPushButton::clicked, this, &SmsPhoneDialog::goBack);
    m_spinner = new Spinner(
        m_clock, [this] { return m_appearance.palette().accent; }, 16, m_card);
    m_spinner->hide();
    m_confirm = new QPushButton(m_card);
    m_confirm->setObjectName(QStringLiteral("primary"));
    connect(m_confirm, &QPushButton::clicked, this, &SmsPhoneDialog::confirmChange);
    buttons->addWidget(m_back);
    buttons->addWidget(m_spinner);
    // Next and confirm share the stretch of the row. refresh shows only the one that belongs to
    // the current step.
    buttons->addWidget(m_next, 1);
    buttons->addWidget(m_confirm, 1);
    column->addLayout(buttons);
    for (QPushButton* b : {m_next, m_back, m_confirm, m_send})
        pressOnEnter(b);

    // Every edit re-runs refresh, so the enabled states track the digit counts as the user types.
    connect(m_middle, &QLineEdit::textChanged, this, &SmsPhoneDialog::refresh);
    connect(m_phone, &QLineEdit::textChanged, this, &SmsPhoneDialog::refresh);
    connect(m_code, &QLineEdit::textChanged, this, &SmsPhoneDialog::refresh);
    connect(m_middle, &QLineEdit::returnPressed, this, [this] {
        // Enter moves on only with all four digits. Otherwise it does nothing and shows no error.
        if (m_middle->text().size() == 4)
            goToStep2();
    });
    connect(m_code, &QLineEdit::returnPressed, this, [this] {
        // Enter follows the confirm button's enabled state, so it cannot send while busy or with
        // an empty code.
        if (m_confirm->isEnabled())
            confirmChange();
    });
    connect(&appearance, &Appearance::changed, this, &SmsPhoneDialog::restyle);
    restyle();
}

void SmsPhoneDialog::open(const std::optional<UserProfile>& user) {
    const std::optional<QString> smsPhone = user ? user->reminderPhone() : std::nullopt;
    // m_hasSmsPhone must be set first because title(), the texts below and setStep all depend on
    // it.
    m_hasSmsPhone = smsPhone.has_value();
    stopCountdown();
    setBusy(false);
    setError(QString());
    m_middle->clear();
    m_phone->clear();
    m_code->clear();
    m_current->setText(QStringLiteral("当前短信提示手机号: ") + maskedSmsPhoneText(user));
    // An account with a placeholder phone and no SMS phone has nothing to verify, so the dialog
    // opens straight at step 2.
    const bool wechatWithoutSms = user && user->hasPlaceholderPhone() && !user->smsPhone();
    m_title->setText(title());
    m_note->setText(m_hasSmsPhone ? QStringLiteral("修改后不影响登录账号")
                                  : QStringLiteral("仅用于接收任务提醒，与登录无关"));
    m_phone->setPlaceholderText(m_hasSmsPhone ? QStringLiteral("输入新手机号")
                                              : QStringLiteral("输入手机号"));
    m_phone->setAccessibleName(m_phone->placeholderText());
    m_confirm->setText(m_hasSmsPhone ? QStringLiteral("确认修改") : QStringLiteral("确认绑定"));
    setStep(wechatWithoutSms ? 2 : 1);
    // The layer covers its parent's whole rect so the backdrop hides everything behind the card.
    if (parentWidget())
        setGeometry(parentWidget()->rect());
    show();
    raise();
    if (QWidget* first = initialFocus())
        first->setFocus(Qt::PopupFocusReason);
}

void SmsPhoneDialog::close() {
    // Stopping the countdown here means a reopened dialog starts with the send button usable
    // again.
    stopCountdown();
    setBusy(false);
    hide();
}

QString SmsPhoneDialog::error() const {
    // The error text is returned if the label is visible or still holds text; otherwise the result
    // is empty.
    return m_error->isVisible() || !m_error->text().isEmpty() ? m_error->text() : QString();
}

QString SmsPhoneDialog::title() const {
    return m_hasSmsPhone ? QStringLiteral("修改短信提示手机号") : QStringLiteral("绑定手机号");
}

QWidget* SmsPhoneDialog::initialFocus() const {
    return m_step == 1 ? m_middle : m_phone;
}

void SmsPhoneDialog::setStep(int step) {
    m_step = step;
    m_steps->setCurrentIndex(step - 1);
    if (m_hasSmsPhone)
        m_subtitle->setText(step == 1 ? QStringLiteral("第 1 步：验证身份")
                                      : QStringLiteral("第 2 步：绑定新手机号"));
    else
        m_subtitle->setText(QStringLiteral("绑定手机号后可接收短信提醒"));
    // refresh runs before restyle so the buttons match the new step before the progress segments
    // are recoloured.
    refresh();
    restyle();
    // open calls this before show, so focus is only moved here once the dialog is on screen. open
    // sets its own focus after showing.
    if (isVisible())
        initialFocus()->setFocus(Qt::OtherFocusReason);
}

void SmsPhoneDialog::goToStep2() {
    // Only the length is checked here. Whether the digits match the current phone is left to the
    // owner through changeRequested.
    if (m_middle->text().size() != 4) {
        setError(QStringLiteral("请输入完整的4位数字"));
        return;
    }
    setError(QString());
    setStep(2);
}

void SmsPhoneDialog::goBack() {
    // Without an SMS phone there is no step 1 to return to, which is also why refresh hides the
    // back button in that case.
    if (!m_hasSmsPhone)
        return;
    setError(QString());
    // Going back ends any running countdown, so a later return to step 2 can send a code at once.
    stopCountdown();
    setStep(1);
}

void SmsPhoneDialog::sendCode() {
    // These guards mirror the send button's enabled rule. An incomplete phone is ignored silently,
    // and only a full 11-digit number that fails signin::isValidPhone gets an error.
    if (m_countdown > 0 || m_busy || m_phone->text().size() != 11)
        return;
    if (!signin::isValidPhone(m_phone->text())) {
        setError(QStringLiteral("请输入有效的新手机号"));
        return;
    }
    setError(QString());
    // Busy stays on until the owner calls finishSend, which blocks both further sends and
    // confirming.
    setBusy(true);
    emit codeRequested(m_phone->text());
}

void SmsPhoneDialog::finishSend(const QString& error) {
    setBusy(false);
    // A failed send starts no countdown, so the user can try again right away.
    if (!error.isEmpty()) {
        setError(error);
        return;
    }
    // Any earlier timer is stopped first so that two timers never count down together.
    stopCountdown();
    m_countdown = CountdownSeconds;
    // The timer ticks once a second. Starting from 60, the 60th tick brings m_countdown to 0,
    // which stops the timer, and refresh re-enables sending.
    m_tick = m_clock->repeating(1000, this, [this] {
        if (--m_countdown <= 0)
            stopCountdown();
        refresh();
    });
    refresh();
}

void SmsPhoneDialog::confirmChange() {
    // An empty code returns silently because the button is already disabled then. A code of 1 to 3
    // digits gets an error, and 4 to 6 digits are emitted.
    if (m_code->text().isEmpty() || m_busy)
        return;
    if (m_code->text().size() < 4) {
        setError(QStringLiteral("请输入新手机号验证码"));
        return;
    }
    setError(QString());
    setBusy(true);
    // Step 1 was skipped when the account has no phone to check against.
    emit changeRequested(m_middle->text(), m_phone->text(), m_code->text());
}

void SmsPhoneDialog::finishChange(const QString& error) {
    setBusy(false);
    if (!error.isEmpty()) {
        setError(error);
        return;
    }
    // On success the fields are cleared and the step reset before closing, so no entered digits
    // remain in the hidden dialog.
    m_middle->clear();
    m_phone->clear();
    m_code->clear();
    setStep(1);
    close();
}

void SmsPhoneDialog::setError(const QString& error) {
    m_error->setText(error);
    m_error->setVisible(!error.isEmpty());
    // Showing or hiding the error changes the card's height, so the card is re-fitted.
    m_card->setGeometry(cardRect());
}

void SmsPhoneDialog::setBusy(bool busy) {
    m_busy = busy;
    // The spinner appears only on step 2, the only step that makes requests.
    m_spinner->setVisible(busy && m_step == 2);
    refresh();
}

void SmsPhoneDialog::stopCountdown() {
    m_clock->stop(m_tick);
    m_tick = Clock::NoTimer;
    // Callers run refresh afterwards, which turns the zero count back into the plain send label.
    m_countdown = 0;
}

// This is the single place where button states are derived, so any change to the state must go
// through it.
void SmsPhoneDialog::refresh() {
    m_next->setVisible(m_step == 1);
    m_next->setEnabled(m_middle->text().size() == 4);
    m_back->setVisible(m_step == 2 && m_hasSmsPhone);
    m_confirm->setVisible(m_step == 2);
    m_confirm->setEnabled(!m_code->text().isEmpty() && !m_busy);
    // During a countdown the button reads, for example, "42s", and its accessible name states the
    // remaining seconds.
    m_send->setText(m_countdown > 0 ? QStringLiteral("%1s").arg(m_countdown) : QStringLiteral("获取验证码"));
    m_send->setAccessibleName(m_countdown > 0 ? QStringLiteral("%1 秒后可重新获取验证码").arg(m_countdown)
                                              : QStringLiteral("获取验证码"));
    m_send->setEnabled(m_countdown <= 0 && !m_busy && m_phone->text().size() == 11);
    // Visibility changes above alter the card's size hint, so it is re-fitted on every refresh.
    m_card->setGeometry(cardRect());
}

void SmsPhoneDialog::restyle() {
    const Palette& p = m_appearance.palette();
    // Icons are rendered at the widget's device pixel ratio so they stay sharp on scaled screens.
    const qreal dpr = devicePixelRatioF();
    m_icon->setPixmap(theme::icon(QStringLiteral("phone"), p.accent, 20, dpr));
    m_icon->setStyleSheet(
        QStringLiteral("background: %1; border-radius: 10px;").arg(p.accentSoft.name(QColor::HexArgb)));
    m_close->setIcon(theme::icon(QStringLiteral("close"), p.textMuted, 14, dpr));
    // The progress bar only makes sense with two steps, so it is shown only when there is an SMS
    // phone.
    m_progress->setVisible(m_hasSmsPhone);
    const auto segment = [&p](bool lit) {
        return QStringLiteral("background: %1; border-radius: 2px;").arg((lit ? p.accent : p.border).name());
    };
    // On step 1 only the first segment uses the accent colour; on step 2 both do.
    m_segment1->setStyleSheet(segment(m_step >= 1));
    m_segment2->setStyleSheet(segment(m_step >= 2));
    const QString accent = p.accent.name();
    m_example->setText(
        QStringLiteral("例如手机号 138<b style='color:%1'>0000</b>1234，请输入 <b style='color:%1'>0000</b>")
            .arg(accent));
    update();
}

QRect SmsPhoneDialog::cardRect() const {
    // For example, on a 300×500 layer with a card hint of 320 in height, the width is min(400,
    // 276) = 276 and the card sits at (12, 90).
    const int width = std::min(CardWidth, this->width() - 24);
    const int height = std::min(m_card->sizeHint().height(), this->height() - 24);
    return QRect((this->width() - width) / 2, (this->height() - height) / 2, width, height);
}

void SmsPhoneDialog::resizeEvent(QResizeEvent* event) {
    // The card is re-centred whenever the layer is resized.
    ModalLayer::resizeEvent(event);
    m_card->setGeometry(cardRect());
}

void SmsPhoneDialog::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    // The backdrop is painted around the card's current geometry with a corner radius of 16.
    theme::paintModalBackdrop(painter, rect(), m_card->geometry(), 16, m_appearance.palette());
}

void SmsPhoneDialog::mousePressEvent(QMouseEvent* event) {
    event->accept(); // a click beside the card does nothing; only the close button closes
}

} // namespace mireva
