/*
 * Shows a modal layer with either a sign-in card or a two-tab account panel, chosen by whether the
 * session is signed in and has a nickname. Session and app-store changes both run showState, which
 * picks the card or panel and the active tab, then re-lays and restyles; both also open the phone
 * dialog when the app store holds a pending bind request. Requests from the home tab and phone
 * dialog are re-emitted as the centre's own signals, and the finish methods hand the answers back
 * down. A fresh opening, tracked by m_open, resets both tabs and closes the phone dialog.
 */
#include "ProfileCentre.h"

#include "ProfileHomeTab.h"
#include "SmsPhoneDialog.h"
#include "StatisticsChartPlugin.h"
#include "TeamTab.h"
#include "account/Session.h"
#include "core/AppStore.h"
#include "team/TeamStore.h"
#include "ui/Appearance.h"
#include "ui/ButtonKeys.h"
#include "ui/Theme.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>
#include <QScrollArea>
#include <QStackedWidget>
#include <QToolButton>
#include <QVBoxLayout>

namespace mireva {

namespace {

// Values of the app store's profile tab; showState and tabButton treat any value other than the
// team key as the home tab.
const QString HomeTab = QStringLiteral("home");
const QString TeamTabKey = QStringLiteral("team");

// Wraps a tab in a frameless scroll area that scrolls only vertically, resizes the content to its
// width and leaves viewport and content transparent so the panel's card background shows through.
QScrollArea* scrolling(QWidget* content, QWidget* parent) {
    auto* area = new QScrollArea(parent);
    area->setWidgetResizable(true);
    area->setFrameShape(QFrame::NoFrame);
    area->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    area->setWidget(content);
    area->viewport()->setAutoFillBackground(false);
    content->setAutoFillBackground(false);
    area->setStyleSheet(
        QStringLiteral("QScrollArea, QScrollArea > QWidget > QWidget { background: transparent; }"));
    area->setFocusPolicy(Qt::NoFocus); // Tab goes through its controls, which it scrolls into view
    return area;
}

// The close buttons carry no text: the tooltip and accessible name give the label, and restyle
// sets the icon so it follows the palette.
QToolButton* makeCloseButton(const QString& name, QWidget* parent) {
    auto* button = new QToolButton(parent);
    button->setObjectName(QStringLiteral("ghost"));
    button->setToolTip(name);
    button->setAccessibleName(name);
    button->setFocusPolicy(Qt::StrongFocus);
    pressOnEnter(button);
    return button;
}

} // namespace

ProfileCentre::ProfileCentre(Session& session, AppStore& app, TodoStore& todos, FocusStore& focus,
                             TeamStore& team, Clock* clock, Appearance& appearance, QWidget* parent,
                             StatisticsChartPlugin* charts)
    : ModalLayer(parent)
    , m_session(session)
    , m_app(app)
    , m_teamStore(team)
    , m_appearance(appearance) {
    setAccessibleName(QStringLiteral("个人中心"));

    // Signed out: a small card that leads to the sign-in.
    m_signedOutCard = new QWidget(this);
    m_signedOutCard->setObjectName(QStringLiteral("profileSignedOut"));
    auto* card = new QVBoxLayout(m_signedOutCard);
    card->setContentsMargins(24, 16, 16, 24);
    card->setSpacing(12);
    m_signedOutClose = makeCloseButton(QStringLiteral("关闭个人中心"), m_signedOutCard);
    connect(m_signedOutClose, &QToolButton::clicked, this, &ProfileCentre::dismiss);
    card->addWidget(m_signedOutClose, 0, Qt::AlignRight);
    m_userIcon = new QLabel(m_signedOutCard);
    m_userIcon->setAlignment(Qt::AlignCenter);
    card->addWidget(m_userIcon);
    auto* prompt = new QLabel(QStringLiteral("请先登录"), m_signedOutCard);
    prompt->setObjectName(QStringLiteral("heading"));
    prompt->setAlignment(Qt::AlignCenter);
    card->addWidget(prompt);
    m_signIn = new QPushButton(QStringLiteral("立即登录"), m_signedOutCard);
    m_signIn->setObjectName(QStringLiteral("primary"));
    pressOnEnter(m_signIn);
    // Toggles the profile in the app store before asking the session for the sign-in modal; this
    // button can only be pressed while the layer is shown.
    connect(m_signIn, &QPushButton::clicked, this, [this] {
        m_app.toggleProfile();
        m_session.openLoginModal();
    });
    card->addWidget(m_signIn);

    // Signed in: the tabs on the left, the active tab on the right.
    m_panel = new QWidget(this);
    m_panel->setObjectName(QStringLiteral("profilePanelCard"));
    auto* row = new QHBoxLayout(m_panel);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);
    auto* side = new QFrame(m_panel);
    side->setObjectName(QStringLiteral("profileTabs"));
    side->setFixedWidth(ColumnWidth);
    auto* sideColumn = new QVBoxLayout(side);
    sideColumn->setContentsMargins(12, 20, 12, 16);
    sideColumn->setSpacing(6);
    auto* heading = new QLabel(QStringLiteral("个人中心"), side);
    heading->setObjectName(QStringLiteral("heading"));
    heading->setContentsMargins(8, 0, 0, 10);
    sideColumn->addWidget(heading);
    // Builds one side tab, storing its tab key and icon name as properties for restyle and the
    // stylesheet's active selector. Clicking only writes the key to the app store; the switch
    // itself happens in showState when the store reports the change.
    const auto tabButton = [this, side, sideColumn](const QString& text, const QString& icon,
                                                    const QString& tab) {
        auto* button = new QPushButton(QStringLiteral(" ") + text, side);
        button->setObjectName(QStringLiteral("profileTab"));
        button->setAccessibleName(text);
        button->setProperty("tab", tab);
        button->setProperty("icon", icon);
        button->setFocusPolicy(Qt::StrongFocus);
        pressOnEnter(button);
        connect(button, &QPushButton::clicked, this, [this, tab] { m_app.setProfileTab(tab); });
        sideColumn->addWidget(button);
        return button;
    };
    m_homeButton = tabButton(QStringLiteral("个人数据"), QStringLiteral("user"), HomeTab);
    m_teamButton = tabButton(QStringLiteral("团队协作"), QStringLiteral("users"), TeamTabKey);
    sideColumn->addStretch(1);
    m_signOut = new QPushButton(QStringLiteral("退出登录"), side);
    m_signOut->setObjectName(QStringLiteral("signOut"));
    m_signOut->setFocusPolicy(Qt::StrongFocus);
    pressOnEnter(m_signOut);
    connect(m_signOut, &QPushButton::clicked, this, &ProfileCentre::signOutRequested);
    sideColumn->addWidget(m_signOut);
    row->addWidget(side);

    // The stack order is a contract with showState, which picks index 0 for home and 1 for team.
    m_tabs = new QStackedWidget(m_panel);
    m_home = new ProfileHomeTab(session, todos, focus, clock, appearance,
                                charts ? *charts : StatisticsChartPlugin::shared());
    m_team = new TeamTab(session, team, clock, appearance);
    m_tabs->addWidget(scrolling(m_home, m_tabs));
    m_tabs->addWidget(scrolling(m_team, m_tabs));
    row->addWidget(m_tabs, 1);
    // This close button is outside any layout; resizeEvent puts it at the panel's top right and
    // raises it over the tab content.
    m_close = makeCloseButton(QStringLiteral("关闭个人中心"), m_panel);
    connect(m_close, &QToolButton::clicked, this, &ProfileCentre::dismiss);

    // The dialog is a child of the centre, not of the panel, and resizeEvent stretches it over the
    // whole layer.
    m_phoneDialog = new SmsPhoneDialog(clock, appearance, this);
    connect(m_home, &ProfileHomeTab::phoneDialogRequested, this, &ProfileCentre::openPhoneDialog);
    connect(m_home, &ProfileHomeTab::nicknameChangeRequested, this, &ProfileCentre::nicknameChangeRequested);
    connect(m_phoneDialog, &SmsPhoneDialog::codeRequested, this, &ProfileCentre::phoneCodeRequested);
    connect(m_phoneDialog, &SmsPhoneDialog::changeRequested, this, &ProfileCentre::phoneChangeRequested);

    // Members are fetched only on the step from signed out to signed in, which m_wasSignedIn
    // tracks, so later session changes while signed in don't fetch again.
    connect(&session, &Session::changed, this, [this] {
        const bool signedIn = showsSignedInPanel();
        showState();
        if (signedIn && !m_wasSignedIn)
            fetchMembersIfEmpty();
        m_wasSignedIn = signedIn;
        // A session change can complete the conditions for a pending phone request, so it is
        // checked here as well as on app-store changes and on show.
        takePendingPhoneRequest();
    });
    connect(&app, &AppStore::changed, this, [this] {
        showState();
        takePendingPhoneRequest();
    });
    connect(&appearance, &Appearance::changed, this, &ProfileCentre::restyle);
    // Seeded before any signal arrives so the first session change compares against the state at
    // construction.
    m_wasSignedIn = showsSignedInPanel();
    restyle();
    showState();
}

// A signed-in session without a nickname still gets the signed-out card.
bool ProfileCentre::showsSignedInPanel() const {
    return m_session.isSignedIn() && m_session.nickname().has_value();
}

QPushButton* ProfileCentre::tabButton(const QString& tab) const {
    return tab == TeamTabKey ? m_teamButton : m_homeButton;
}

void ProfileCentre::showState() {
    const bool signedIn = showsSignedInPanel();
    m_signedOutCard->setVisible(!signedIn);
    m_panel->setVisible(signedIn);
    const bool team = m_app.profileTab() == TeamTabKey;
    m_tabs->setCurrentIndex(team ? 1 : 0);
    for (QPushButton* button : {m_homeButton, m_teamButton}) {
        // For the home button the left side is false, so it is active exactly when the team tab is
        // not chosen; the team button is active when it is.
        const bool active = (button == m_teamButton) == team;
        button->setProperty("active", active);
        button->setAccessibleDescription(active ? QStringLiteral("当前页") : QString());
    }
    // Losing the sign-in closes an open phone dialog.
    if (!signedIn && m_phoneDialog->isVisible())
        m_phoneDialog->close();
    // A null event skips the base handler and only re-lays the children, because the card's size
    // depends on the signed-in state.
    resizeEvent(nullptr);
    // restyle reads the active flags just set for the tab icon colours and reapplies the panel's
    // stylesheet.
    restyle();
}

void ProfileCentre::openPhoneDialog() {
    m_phoneDialog->open(m_session.profile());
}

// Acts only while shown and signed in; the flag is cleared only after the dialog opens, so a
// request made while hidden or signed out waits for a later show or change.
void ProfileCentre::takePendingPhoneRequest() {
    if (!isVisible() || !m_app.pendingBindPhone() || !showsSignedInPanel())
        return;
    openPhoneDialog();
    m_app.clearPendingBindPhone();
}

// Fetching only into an empty list keeps members loaded in an earlier opening.
void ProfileCentre::fetchMembersIfEmpty() {
    if (isVisible() && showsSignedInPanel() && m_teamStore.members().isEmpty())
        m_teamStore.fetchMembers();
}

void ProfileCentre::finishNickname(const QString& error) {
    m_home->finishNickname(error);
}

void ProfileCentre::finishPhoneCode(const QString& error) {
    m_phoneDialog->finishSend(error);
}

void ProfileCentre::finishPhoneChange(const QString& error) {
    m_phoneDialog->finishChange(error);
}

void ProfileCentre::dismiss() {
    m_app.setShowProfile(false);
}

QWidget* ProfileCentre::initialFocus() const {
    if (!showsSignedInPanel())
        return m_signIn;
    return tabButton(m_app.profileTab());
}

// Centres the card, shrinking it to leave at least 12 px on each side: in a 700 by 500 layer the
// signed-in panel becomes 676 by 476 at (12, 12). Signed out, the card is 300 wide and as tall as
// its layout asks.
QRect ProfileCentre::panelRect() const {
    const bool signedIn = showsSignedInPanel();
    const QSize want =
        signedIn ? QSize(PanelWidth, PanelHeight) : QSize(300, m_signedOutCard->sizeHint().height());
    const int w = std::min(want.width(), width() - 24);
    const int h = std::min(want.height(), height() - 24);
    return QRect((width() - w) / 2, (height() - h) / 2, w, h);
}

void ProfileCentre::resizeEvent(QResizeEvent* event) {
    if (event)
        ModalLayer::resizeEvent(event);
    const QRect card = panelRect();
    m_signedOutCard->setGeometry(card);
    m_panel->setGeometry(card);
    // Panel coordinates: 40 px in from the panel's right edge, 10 px down, 30 px square.
    m_close->setGeometry(m_panel->width() - 40, 10, 30, 30);
    m_close->raise();
    m_phoneDialog->setGeometry(rect());
}

void ProfileCentre::showEvent(QShowEvent* event) {
    // A fresh opening: nothing of the last one stays. (A window coming back from the tray
    // shows the panel again without a fresh opening.)
    if (!m_open) {
        m_open = true;
        m_home->reset();
        m_team->reset();
        m_phoneDialog->close();
    }
    ModalLayer::showEvent(event);
    // These run on every show, including a return from the tray, so changes made while the window
    // was hidden are picked up.
    showState();
    fetchMembersIfEmpty();
    takePendingPhoneRequest();
}

void ProfileCentre::hideEvent(QHideEvent* event) {
    ModalLayer::hideEvent(event);
    if (isHidden()) // closed itself, not hidden with its window
        m_open = false;
}

void ProfileCentre::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    // The 16 px radius matches the rounded left corners in the tab column's stylesheet.
    theme::paintModalBackdrop(painter, rect(), panelRect(), 16, m_appearance.palette());
}

void ProfileCentre::mousePressEvent(QMouseEvent* event) {
    // A press outside the card closes the layer; every press is accepted so none propagates to the
    // parent widget.
    if (!panelRect().contains(event->position().toPoint()))
        dismiss();
    event->accept();
}

void ProfileCentre::restyle() {
    const Palette& p = m_appearance.palette();
    const qreal dpr = devicePixelRatioF();
    m_userIcon->setPixmap(theme::icon(QStringLiteral("user"), p.accent, 48, dpr));
    m_close->setIcon(theme::icon(QStringLiteral("close"), p.textMuted, 14, dpr));
    m_signedOutClose->setIcon(theme::icon(QStringLiteral("close"), p.textMuted, 14, dpr));
    // %4 and %9 keep the soft colours' alpha through HexArgb; the other colours are plain names.
    m_panel->setStyleSheet(
        QStringLiteral(
            "QFrame#profileTabs { background: %1; border-top-left-radius: 16px; "
            "border-bottom-left-radius: 16px; border-right: 1px solid %2; }"
            "QPushButton#profileTab { text-align: left; padding: 8px 10px; border: none; border-radius: 10px;"
            " background: transparent; color: %3; }"
            "QPushButton#profileTab[active=\"true\"] { background: %4; color: %5; font-weight: 600; }"
            "QPushButton#profileTab:hover { background: %6; }"
            "QPushButton#profileTab:focus, QPushButton#signOut:focus { border: 2px solid %7; padding: 6px "
            "8px; }"
            "QPushButton#signOut { text-align: left; padding: 8px 10px; border: none; border-radius: 10px;"
            " background: transparent; color: %8; }"
            "QPushButton#signOut:hover { background: %9; }")
            .arg(p.surface.name(), p.border.name(), p.textMuted.name(), p.accentSoft.name(QColor::HexArgb),
                 p.accent.name(), p.cardHover.name(), theme::focusRingColor(p).name(), p.danger.name(),
                 p.dangerSoft.name(QColor::HexArgb)));
    // The icon colour follows the active flag, so showState must set the flags before calling
    // restyle.
    for (QPushButton* button : {m_homeButton, m_teamButton}) {
        const bool active = button->property("active").toBool();
        button->setIcon(
            theme::icon(button->property("icon").toString(), active ? p.accent : p.textMuted, 16, dpr));
    }
    update();
}

} // namespace mireva
