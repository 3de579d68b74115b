/*
 * Builds the collaboration tab: a card with the own bind code and its countdown, a phone-and-code
 * bind row, and a searchable member list with unbind buttons. TeamStore::changed redraws the code,
 * the member list and the bind button's loading state. Appearance::changed goes through restyle(),
 * which redraws the code and rebuilds the rows. The countdown is a repeating one-second Clock
 * timer that showCode() starts and stops itself; the show and hide events call it again so the
 * timer runs only while the tab is visible. Binding checks the fields locally, then awaits
 * TeamStore::bindMember and shows an error line or a success line that hides itself.
 */
#include "TeamTab.h"

#include "account/Session.h"
#include "team/AvatarLoader.h"
#include "team/MemberSearch.h"
#include "team/TeamStore.h"
#include "ui/Appearance.h"
#include "ui/ButtonKeys.h"
#include "ui/Theme.h"

#include <QEnterEvent>
#include <QFocusEvent>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QScrollArea>
#include <QToolButton>
#include <QVBoxLayout>

namespace mireva {

namespace {

// Maximum height of the member scroll area; longer lists scroll inside it.
constexpr int ListHeight = 260;

// A member's round picture, or the name's first letter until the picture has loaded and
// when it cannot be.
class MemberAvatar : public QWidget {
public:
    // Fixed width and height in pixels; the circle is drawn into this square.
    static constexpr int Size = 34;

    // The fallback letter is the name's first character upper-cased, so an empty name draws no
    // letter.
    MemberAvatar(const TeamMember& member, AvatarLoader& avatars, const Palette& p, QWidget* parent)
        : QWidget(parent)
        , m_avatars(avatars)
        , m_address(member.avatar)
        , m_letter(member.name.left(1).toUpper())
        , m_back(p.accentSoft)
        , m_fore(p.accent) {
        setObjectName(QStringLiteral("memberAvatar"));
        setAccessibleName(QStringLiteral("头像"));
        setFixedSize(Size, Size);
        // Without an address nothing is requested or connected, and paintEvent always takes the
        // letter branch.
        if (m_address.isEmpty())
            return;
        // AvatarLoader::loaded fires for every address it loads, so only this avatar's own address
        // triggers a repaint. With this as the context object, Qt drops the connection when the
        // avatar is destroyed.
        connect(&avatars, &AvatarLoader::loaded, this, [this](const QString& address) {
            if (address == m_address)
                update();
        });
        // Connecting before requesting means a loaded signal emitted during request() still
        // reaches this avatar.
        avatars.request(m_address);
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setRenderHint(QPainter::SmoothPixmapTransform);
        QPainterPath circle;
        circle.addEllipse(QRectF(rect()));
        // The picture is fetched on every paint; a null image (not loaded yet, or failed) falls
        // through to the letter.
        const QImage picture = m_address.isEmpty() ? QImage() : m_avatars.picture(m_address);
        if (!picture.isNull()) {
            painter.setClipPath(circle);
            // Fill the circle, cropping the longer side, like a cover-fitted picture.
            const QSizeF fitted =
                QSizeF(picture.size()).scaled(QSizeF(size()), Qt::KeepAspectRatioByExpanding);
            const QRectF target(QPointF((width() - fitted.width()) / 2, (height() - fitted.height()) / 2),
                                fitted);
            painter.drawImage(target, picture);
            return;
        }
        // Letter fallback: a soft accent disc with the letter in bold accent colour.
        painter.fillPath(circle, m_back);
        QFont bold = font();
        bold.setBold(true);
        painter.setFont(bold);
        painter.setPen(m_fore);
        painter.drawText(rect(), Qt::AlignCenter, m_letter);
    }

private:
    AvatarLoader& m_avatars;
    QString m_address;
    QString m_letter;
    QColor m_back;
    QColor m_fore;
};

// One member: the round avatar, name and phone, and the unbind button, drawn faint until
// the pointer is over the row or the button has the keyboard.
class MemberRow : public QFrame {
public:
    // The row carries the member's id text as the "memberId" property, which TeamTab::memberRow()
    // searches for.
    MemberRow(const TeamMember& member, AvatarLoader& avatars, const Palette& p, qreal dpr, QWidget* parent)
        : QFrame(parent) {
        setObjectName(QStringLiteral("memberRow"));
        setProperty("memberId", member.idText());
        auto* row = new QHBoxLayout(this);
        row->setContentsMargins(10, 6, 10, 6);
        row->setSpacing(10);
        auto* avatar = new MemberAvatar(member, avatars, p, this);
        row->addWidget(avatar);
        auto* text = new QVBoxLayout;
        text->setSpacing(0);
        auto* name = new QLabel(member.name, this);
        name->setStyleSheet(QStringLiteral("font-weight: 700;"));
        text->addWidget(name);
        // The phone line and the phone part of the accessible name appear only when the member has
        // a phone.
        if (member.phone) {
            auto* phone = new QLabel(*member.phone, this);
            phone->setStyleSheet(QStringLiteral("font-size: 8pt; color: %1;").arg(p.textMuted.name()));
            text->addWidget(phone);
        }
        row->addLayout(text, 1);
        m_remove = new QToolButton(this);
        m_remove->setObjectName(QStringLiteral("unbindMember"));
        m_remove->setToolTip(QStringLiteral("解绑协作者"));
        m_remove->setAccessibleName(QStringLiteral("解绑协作者 ") + member.name);
        m_remove->setAutoRaise(true);
        m_remove->setFocusPolicy(Qt::StrongFocus);
        // The row filters its own button's focus events so the icon shows while the button has
        // keyboard focus.
        m_remove->installEventFilter(this);
        pressOnEnter(m_remove);
        m_shown = theme::icon(QStringLiteral("trash"), p.danger, 16, dpr);
        // The faint icon is the same trash glyph drawn in transparent colour, so the button keeps
        // its size but shows nothing.
        m_faint = theme::icon(QStringLiteral("trash"), Qt::transparent, 16, dpr);
        m_remove->setIcon(m_faint);
        row->addWidget(m_remove);
        setAccessibleName(member.phone ? member.name + QStringLiteral("，") + *member.phone : member.name);
    }

    QToolButton* removeButton() const { return m_remove; }

protected:
    void enterEvent(QEnterEvent*) override { showRemove(true); }
    // Leaving the row keeps the icon visible if the button still has focus.
    void leaveEvent(QEvent*) override { showRemove(m_remove->hasFocus()); }
    bool eventFilter(QObject* watched, QEvent* event) override {
        // FocusIn shows the icon; FocusOut hides it unless the pointer is still over the row.
        if (watched == m_remove && (event->type() == QEvent::FocusIn || event->type() == QEvent::FocusOut))
            showRemove(event->type() == QEvent::FocusIn || underMouse());
        return QFrame::eventFilter(watched, event);
    }

private:
    void showRemove(bool shown) { m_remove->setIcon(shown ? m_shown : m_faint); }

    QToolButton* m_remove;
    QPixmap m_shown;
    QPixmap m_faint;
};

// The "heading" object name lets the style sheet target section titles.
QLabel* sectionHeading(const QString& text, QWidget* parent) {
    auto* label = new QLabel(text, parent);
    label->setObjectName(QStringLiteral("heading"));
    return label;
}

} // namespace

// Each referenced object must outlive the tab; the clock is used without a null check.
TeamTab::TeamTab(Session& session, TeamStore& team, Clock* clock, Appearance& appearance, QWidget* parent)
    : QWidget(parent)
    , m_session(session)
    , m_team(team)
    , m_clock(clock)
    , m_appearance(appearance) {
    setObjectName(QStringLiteral("profileTeam"));
    // The default confirmation is a Yes/No message box; setConfirm() replaces it.
    m_confirm = [this](const QString& question) {
        return QMessageBox::question(this, QStringLiteral("Mireva"), question) == QMessageBox::Yes;
    };
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(24, 20, 24, 20);
    column->setSpacing(12);

    // The own code.
    auto* codeCard = new QFrame(this);
    codeCard->setObjectName(QStringLiteral("panel"));
    auto* codeRow = new QHBoxLayout(codeCard);
    codeRow->setContentsMargins(16, 14, 16, 14);
    auto* codeText = new QVBoxLayout;
    auto* codeHeading = new QHBoxLayout;
    codeHeading->addWidget(sectionHeading(QStringLiteral("我的协作码"), codeCard));
    m_refresh = new QToolButton(codeCard);
    m_refresh->setObjectName(QStringLiteral("refreshBindCode"));
    m_refresh->setToolTip(QStringLiteral("刷新协作码"));
    m_refresh->setAccessibleName(QStringLiteral("刷新协作码"));
    m_refresh->setAutoRaise(true);
    m_refresh->setFocusPolicy(Qt::StrongFocus);
    pressOnEnter(m_refresh);
    connect(m_refresh, &QToolButton::clicked, this, &TeamTab::refreshCode);
    codeHeading->addWidget(m_refresh);
    codeHeading->addStretch(1);
    codeText->addLayout(codeHeading);
    m_hint = new QLabel(codeCard);
    m_hint->setObjectName(QStringLiteral("bindCodeHint"));
    codeText->addWidget(m_hint);
    codeRow->addLayout(codeText, 1);
    m_code = new QLabel(codeCard);
    m_code->setObjectName(QStringLiteral("bindCode"));
    m_code->setTextInteractionFlags(Qt::TextSelectableByMouse);
    codeRow->addWidget(m_code);
    column->addWidget(codeCard);

    // Binding.
    column->addWidget(sectionHeading(QStringLiteral("添加协作者"), this));
    auto* bindRow = new QHBoxLayout;
    m_phone = new QLineEdit(this);
    m_phone->setObjectName(QStringLiteral("memberPhone"));
    m_phone->setPlaceholderText(QStringLiteral("手机号"));
    m_phone->setAccessibleName(QStringLiteral("协作者手机号"));
    bindRow->addWidget(m_phone, 3);
    m_codeField = new QLineEdit(this);
    m_codeField->setObjectName(QStringLiteral("memberCode"));
    m_codeField->setPlaceholderText(QStringLiteral("6 位协作码"));
    m_codeField->setAccessibleName(QStringLiteral("协作码"));
    m_codeField->setAlignment(Qt::AlignCenter);
    QFont capitals = m_codeField->font();
    capitals.setCapitalization(QFont::AllUppercase); // shown in capitals, sent as typed
    m_codeField->setFont(capitals);
    bindRow->addWidget(m_codeField, 2);
    m_bind = new QPushButton(QStringLiteral("绑定"), this);
    m_bind->setObjectName(QStringLiteral("primary"));
    pressOnEnter(m_bind);
    connect(m_bind, &QPushButton::clicked, this, &TeamTab::bind);
    // Enter in either field binds, just like the button.
    connect(m_phone, &QLineEdit::returnPressed, this, &TeamTab::bind);
    connect(m_codeField, &QLineEdit::returnPressed, this, &TeamTab::bind);
    bindRow->addWidget(m_bind);
    column->addLayout(bindRow);
    m_error = new QLabel(this);
    m_error->setObjectName(QStringLiteral("error"));
    m_error->hide();
    column->addWidget(m_error);
    m_success = new QLabel(QStringLiteral("绑定成功！"), this);
    m_success->setObjectName(QStringLiteral("bindSuccess"));
    m_success->hide();
    column->addWidget(m_success);

    // Members.
    auto* membersHead = new QHBoxLayout;
    // Starts empty; showMembers() writes the count into it.
    m_heading = sectionHeading(QString(), this);
    membersHead->addWidget(m_heading);
    membersHead->addStretch(1);
    m_search = new QLineEdit(this);
    m_search->setObjectName(QStringLiteral("memberSearch"));
    m_search->setPlaceholderText(QStringLiteral("搜索"));
    m_search->setAccessibleName(QStringLiteral("搜索协作成员"));
    m_search->setFixedWidth(120);
    // The tab filters the search field's focus events to widen it while it has focus (see
    // eventFilter).
    m_search->installEventFilter(this);
    // Each keystroke refilters and, if the result differs, rebuilds the rows.
    connect(m_search, &QLineEdit::textChanged, this, &TeamTab::showMembers);
    membersHead->addWidget(m_search);
    column->addLayout(membersHead);
    m_scroll = new QScrollArea(this);
    m_scroll->setWidgetResizable(true);
    m_scroll->setMaximumHeight(ListHeight);
    m_scroll->setFrameShape(QFrame::NoFrame);
    m_scroll->setFocusPolicy(Qt::NoFocus);
    m_scroll->setAccessibleName(QStringLiteral("协作成员列表"));
    m_list = new QWidget(m_scroll);
    m_list->setObjectName(QStringLiteral("memberList"));
    m_rows = new QVBoxLayout(m_list);
    m_rows->setContentsMargins(0, 0, 0, 0);
    m_rows->setSpacing(4);
    // The empty-state label and the trailing stretch start the layout; showMembers() inserts rows
    // from index 0, so both stay after the rows.
    m_empty = new QLabel(m_list);
    m_empty->setObjectName(QStringLiteral("muted"));
    m_empty->setAlignment(Qt::AlignCenter);
    m_empty->setMinimumHeight(80);
    m_rows->addWidget(m_empty);
    m_rows->addStretch(1);
    m_scroll->setWidget(m_list);
    column->addWidget(m_scroll, 1);

    // One store change updates all three parts, because any of code, members or loading state may
    // have changed.
    connect(&team, &TeamStore::changed, this, [this] {
        showCode();
        showMembers();
        showLoading();
    });
    connect(&appearance, &Appearance::changed, this, &TeamTab::restyle);
    restyle();
    showCode();
    showMembers();
    showLoading();
}

// Clearing the search emits textChanged, so the member list is refiltered as well.
void TeamTab::reset() {
    m_phone->clear();
    m_codeField->clear();
    m_error->clear();
    m_error->hide();
    m_success->hide();
    m_clock->stop(m_successTimer);
    m_search->clear();
}

// Nothing here updates the label; the new code appears when TeamStore emits changed and showCode()
// runs.
void TeamTab::refreshCode() {
    if (!m_session.requireLogin())
        return;
    m_team.generateBindCode();
}

// Order: require login, clear both status lines and the success timer, ignore presses while the
// store is loading, validate locally, then call the store.
void TeamTab::bind() {
    if (!m_session.requireLogin())
        return;
    m_error->hide();
    m_success->hide();
    m_clock->stop(m_successTimer);
    // While a request is in flight, a second press only clears the lines; the button is also
    // disabled by showLoading().
    if (m_team.isLoading())
        return;
    const QString phone = m_phone->text();
    const QString code = m_codeField->text();
    const auto fail = [this](const QString& message) {
        m_error->setText(message);
        m_error->show();
    };
    // The texts are used untrimmed, so a field holding only spaces counts as filled.
    if (phone.isEmpty() || code.isEmpty()) {
        fail(QStringLiteral("请填写完整信息"));
        return;
    }
    const std::optional<UserProfile> user = m_session.profile();
    // The self-bind check compares the exact phone text and is skipped when no profile is
    // available.
    if (user && phone == user->phone()) {
        fail(QStringLiteral("不能绑定自己"));
        return;
    }
    // The result arrives asynchronously; with this as context it is delivered only while the tab
    // exists. A failed result shows the store's own message.
    QCoro::connect(m_team.bindMember(phone, code), this, [this, fail](const ServiceResult<void>& result) {
        if (!result) {
            fail(result.message());
            return;
        }
        m_phone->clear();
        m_codeField->clear();
        m_success->show();
        // The success line hides after SuccessMs (3000 ms); the id is kept so reset() and the next
        // bind() can cancel it.
        m_successTimer = m_clock->singleShot(SuccessMs, this, [this] { m_success->hide(); });
    });
}

// A declined confirmation returns without touching the store.
void TeamTab::unbind(const TeamMember& member) {
    if (!m_confirm(QStringLiteral("确定要解绑协作者 ") + member.name + QStringLiteral(" 吗？")))
        return;
    // A failure reaches the console only; the member stays in the list.
    m_team.removeMember(member.id);
}

// Linear search over the built rows; it returns null for a member the current search filters out.
QWidget* TeamTab::memberRow(const QString& idText) const {
    for (QWidget* row : m_rowWidgets)
        if (row->property("memberId").toString() == idText)
            return row;
    return nullptr;
}

// Three states: no code yet (dashes), a live code with an m:ss countdown, and an expired code
// struck through.
void TeamTab::showCode() {
    const std::optional<QString>& code = m_team.bindCode();
    // Stored so secondsLeft() reports the same value the hint shows.
    m_secondsLeft = TeamStore::secondsLeft(m_team.bindCodeExpiresAt(), m_clock->nowMs());
    const Palette& p = m_appearance.palette();
    QString style =
        QStringLiteral("font-family: monospace; font-size: 22pt; font-weight: 700; letter-spacing: 6px;");
    if (!code) {
        m_hint->setText(QStringLiteral("点击刷新生成，有效期 5 分钟"));
        m_hint->setStyleSheet(QStringLiteral("color: %1;").arg(p.textMuted.name()));
        m_code->setText(QStringLiteral("------"));
        m_code->setStyleSheet(style + QStringLiteral("color: %1;").arg(p.textFaint.name()));
        m_code->setAccessibleName(QStringLiteral("尚无协作码"));
    } else if (m_secondsLeft > 0) {
        // Example: 125 seconds left gives 125 / 60 = 2 and 125 % 60 = 5, padded to two digits, so
        // "2:05".
        m_hint->setText(QStringLiteral("分享给同伴即可建立协作 %1:%2")
                            .arg(m_secondsLeft / 60)
                            .arg(m_secondsLeft % 60, 2, 10, QLatin1Char('0')));
        m_hint->setStyleSheet(QStringLiteral("color: %1;").arg(p.textMuted.name()));
        m_code->setText(*code);
        m_code->setStyleSheet(style + QStringLiteral("color: #6366F1;"));
        m_code->setAccessibleName(QStringLiteral("协作码 ") + *code);
    } else {
        // The hint carries an HTML span, which QLabel renders as rich text under its default text
        // format.
        m_hint->setText(QStringLiteral("分享给同伴即可建立协作 <span style='color:%1'>已过期</span>")
                            .arg(p.danger.name()));
        m_hint->setStyleSheet(QStringLiteral("color: %1;").arg(p.textMuted.name()));
        m_code->setText(*code);
        m_code->setStyleSheet(
            style + QStringLiteral("color: %1; text-decoration: line-through;").arg(p.textFaint.name()));
        m_code->setAccessibleName(QStringLiteral("协作码 %1（已过期）").arg(*code));
    }
    // Ticks while a code has time left and the tab shows.
    const bool ticking = code && m_secondsLeft > 0 && isVisible();
    // m_tick == NoTimer means no timer is running, which keeps at most one repeating timer alive.
    if (ticking && m_tick == Clock::NoTimer)
        m_tick = m_clock->repeating(1000, this, [this] { showCode(); });
    else if (!ticking && m_tick != Clock::NoTimer) {
        m_clock->stop(m_tick);
        m_tick = Clock::NoTimer;
    }
}

// The heading count follows the filtered list; rows are rebuilt only when the filtered members
// differ from those already drawn.
void TeamTab::showMembers() {
    QList<TeamMember> shown = searchMembers(m_team.members(), m_search->text());
    m_heading->setText(QStringLiteral("协作成员 (%1)").arg(shown.size()));
    if (shown == m_shown && m_rowWidgets.size() == shown.size())
        return;
    m_shown = std::move(shown);
    // Deleting the old rows also drops the connections made to their buttons.
    qDeleteAll(m_rowWidgets);
    m_rowWidgets.clear();
    const Palette& p = m_appearance.palette();
    const qreal dpr = devicePixelRatioF();
    int at = 0;
    for (const TeamMember& member : std::as_const(m_shown)) {
        auto* row = new MemberRow(member, m_team.avatars(), p, dpr, m_list);
        // member is captured by value, so the handler keeps its own copy after m_shown is
        // replaced.
        connect(row->removeButton(), &QToolButton::clicked, this, [this, member] { unbind(member); });
        // Inserting at a running index keeps the members' order ahead of the empty label and the
        // stretch.
        m_rows->insertWidget(at++, row);
        m_rowWidgets << row;
    }
    // The empty line reads differently when a search produced no match than when there are no
    // members at all.
    m_empty->setVisible(m_shown.isEmpty());
    m_empty->setText(m_search->text().isEmpty() ? QStringLiteral("暂无协作成员")
                                                : QStringLiteral("未找到相关成员"));
}

// The bind button shows "..." and is disabled while the store reports loading.
void TeamTab::showLoading() {
    const bool loading = m_team.isLoading();
    m_bind->setText(loading ? QStringLiteral("...") : QStringLiteral("绑定"));
    m_bind->setAccessibleName(loading ? QStringLiteral("正在绑定") : QStringLiteral("绑定"));
    m_bind->setEnabled(!loading);
}

// Recolours the elements that take palette colours directly, then redraws the code and forces the
// rows to be rebuilt.
void TeamTab::restyle() {
    const Palette& p = m_appearance.palette();
    m_refresh->setIcon(theme::icon(QStringLiteral("rotate-ccw"), p.textMuted, 14, devicePixelRatioF()));
    m_success->setStyleSheet(QStringLiteral("color: %1;").arg(p.success.name()));
    m_list->setStyleSheet(QStringLiteral("QFrame#memberRow { background: %1; border-radius: 10px; }"
                                         "QFrame#memberRow:hover { background: %2; }")
                              .arg(p.card.name(), p.cardHover.name()));
    showCode();
    m_shown.clear(); // rows are drawn in the palette: draw them again
    showMembers();
}

// The search field widens from 120 to 180 px while it has focus and shrinks back when focus
// leaves.
bool TeamTab::eventFilter(QObject* watched, QEvent* event) {
    if (watched == m_search && (event->type() == QEvent::FocusIn || event->type() == QEvent::FocusOut))
        m_search->setFixedWidth(event->type() == QEvent::FocusIn ? 180 : 120);
    return QWidget::eventFilter(watched, event);
}

void TeamTab::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // isVisible() is already true here, so a live code starts its tick.
    showCode();
}

void TeamTab::hideEvent(QHideEvent* event) {
    QWidget::hideEvent(event);
    // After the base hideEvent, isVisible() returns false, so showCode() sees the tab as hidden.
    showCode(); // stops the tick
}

} // namespace mireva
