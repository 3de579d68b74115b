/*
 * Drives the widget window's page: a stack of three views, chosen from the session's sign-in state
 * and the window controller's collapsed flag. The views are a signed-out card, the full card with
 * tabs, and the floating icon. build creates them lazily on first show or tab selection, and
 * returns early once the card exists. Session changes fetch team members on sign-in and reopen a
 * folded window on sign-out, and note store changes keep at least one note. The sign-in overlay
 * covers the page only in the card view while the login modal is open.
 */
#include "WidgetPage.h"

#include "FloatingIcon.h"
#include "WidgetCard.h"
#include "WidgetFocusTab.h"
#include "WidgetHeader.h"
#include "WidgetLogging.h"
#include "WidgetNoteTab.h"
#include "WidgetTaskTab.h"
#include "WidgetWindowController.h"
#include "account/AuthStore.h"
#include "account/Session.h"
#include "account/SignInController.h"
#include "account/SignInDialog.h"
#include "account/SignInOverlay.h"
#include "core/Host.h"
#include "core/HostActions.h"
#include "notes/NoteStore.h"
#include "team/TeamStore.h"
#include "ui/Appearance.h"

#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QStackedWidget>
#include <QTabBar>
#include <QToolButton>
#include <QVBoxLayout>

namespace mireva {

namespace {

// The host's label for the main window, where sign-in happens.
const QString mainWindow = QStringLiteral("main");

struct TabInfo {
    const char* id;
    const char* title;
};
// The order here is the tab order; the ids become tab data and the keys of the built tabs.
constexpr TabInfo tabInfos[] = {{"todo", "待办"}, {"note", "便签"}, {"focus", "专注"}};

// The content of one tab of the card, built the first time the tab shows.
QWidget* createTabContent(const QString& id, WidgetStores& s, Session& session, Clock* clock,
                          Appearance& appearance, QWidget* parent) {
    if (id == QLatin1String("todo"))
        return new WidgetTaskTab(s.todos, s.team, session, s.today, clock, appearance, parent);
    if (id == QLatin1String("note"))
        return new WidgetNoteTab(s.notes, session, clock, appearance, parent);
    // Any other id, unknown ones included, gets the focus tab.
    return new WidgetFocusTab(s.focus, session, clock, appearance, parent);
}

// A page of the view stack that never asks its window for room: the icon's window is 50 x 50.
void yieldSize(QWidget* w) {
    w->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Ignored);
}

} // namespace

WidgetPage::WidgetPage(WidgetStores stores, Session& session, Host* host, Clock* clock, QString windowLabel,
                       Appearance& appearance, QWidget* parent)
    : QWidget(parent)
    , m_stores(stores)
    , m_session(session)
    , m_host(host)
    , m_clock(clock)
    , m_label(std::move(windowLabel))
    , m_appearance(appearance)
    , m_window(new WidgetWindowController(host, clock, m_label, this)) {
    setObjectName(QStringLiteral("widgetPage"));
    yieldSize(this);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    // Collapsing or expanding the window swaps the view, and pin changes update the pin button.
    connect(m_window, &WidgetWindowController::collapsedChanged, this, &WidgetPage::showView);
    connect(m_window, &WidgetWindowController::pinnedChanged, this, &WidgetPage::refreshPin);
    connect(m_window, &WidgetWindowController::failed, this, &WidgetPage::showFailure);
    connect(&session, &Session::changed, this, &WidgetPage::onSessionChanged);
    connect(&stores.notes, &NoteStore::changed, this, &WidgetPage::keepOneNote);
}

WidgetPage::~WidgetPage() = default;

void WidgetPage::start() {
    m_window->start();
    // Remembered so onSessionChanged can tell a real sign-in or sign-out from a repeated change.
    m_wasSignedIn = m_session.isSignedIn();
    if (m_wasSignedIn)
        m_stores.team.fetchMembers();
    // Checked here too, since the note store may already be empty before any change signal.
    keepOneNote();
}

WidgetPage::View WidgetPage::view() const {
    if (!m_session.isSignedIn())
        return View::SignedOut;
    // Signed-out wins over the collapsed flag, so a folded signed-out widget shows the signed-out
    // card.
    return m_window->isCollapsed() ? View::Icon : View::Card;
}

void WidgetPage::onSessionChanged() {
    const bool signedIn = m_session.isSignedIn();
    // Members are fetched only on the edge from signed out to signed in, not on every session
    // change.
    if (signedIn && !m_wasSignedIn)
        m_stores.team.fetchMembers();
    // The sign-in card needs room: a widget signed out while folded opens up again.
    if (!signedIn && m_wasSignedIn && m_window->isCollapsed())
        m_window->expand();
    m_wasSignedIn = signedIn;
    showView();
}

void WidgetPage::keepOneNote() {
    // Queued: the list may be emptied while the store is being reloaded from storage.
    if (m_addingNote || !m_stores.notes.notes().isEmpty())
        return;
    // The flag stops a second queued add while one is pending. The queued lambda checks emptiness
    // again, so a reload that refilled the list adds nothing.
    m_addingNote = true;
    QMetaObject::invokeMethod(
        this,
        [this] {
            m_addingNote = false;
            if (m_stores.notes.notes().isEmpty())
                m_stores.notes.addNote();
        },
        Qt::QueuedConnection);
}

void WidgetPage::showEvent(QShowEvent* event) {
    // Views are built before the base show handling; later shows find them already built.
    build();
    QWidget::showEvent(event);
    // Whoever showed the window may have docked it as a card; folded, it stays the icon.
    if (m_window->isCollapsed() && m_session.isSignedIn())
        m_window->restoreIcon();
}

void WidgetPage::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    // Keeps the sign-in overlay covering the whole page.
    layoutOverlay();
}

void WidgetPage::build() {
    // m_card marks a finished build, so every later call returns here.
    if (m_card)
        return;
    m_views = new QStackedWidget(this);
    m_views->setObjectName(QStringLiteral("widgetViews"));
    yieldSize(m_views);
    layout()->addWidget(m_views);

    m_signedOut = buildSignedOutCard();
    m_views->addWidget(m_signedOut);
    m_card = static_cast<WidgetCard*>(buildCard());
    m_views->addWidget(m_card);
    m_icon = new FloatingIcon(m_appearance, m_views);
    yieldSize(m_icon);
    // Dragging the icon moves the window just as the header's handle does, and a click expands it.
    connect(m_icon, &FloatingIcon::dragRequested, m_window, &WidgetWindowController::startDrag);
    connect(m_icon, &FloatingIcon::expandRequested, m_window, &WidgetWindowController::expand);
    m_views->addWidget(m_icon);

    // Created hidden; showView decides when it covers the page.
    m_signIn = new SignInOverlay(m_session, m_stores.app, m_clock, m_appearance, this);
    m_signIn->setObjectName(QStringLiteral("widgetSignInPanel"));
    m_signIn->dialog()->setWebFrames(m_webFrames);
    new SignInController(m_signIn->dialog(), &m_stores.auth, m_host);
    m_signIn->hide();
    // Picks the current view now that the stack exists; showView calls made before this returned
    // early.
    showView();
}

QWidget* WidgetPage::buildSignedOutCard() {
    auto* card = new WidgetCard(m_appearance);
    card->setObjectName(QStringLiteral("widgetSignedOutCard"));
    yieldSize(card);
    auto* header = new WidgetHeader(m_appearance, card);
    connect(header, &WidgetHeader::dragRequested, m_window, &WidgetWindowController::startDrag);
    QToolButton* close = header->addControl(QStringLiteral("widgetClose"), QStringLiteral("close"),
                                            QStringLiteral("关闭挂件"));
    connect(close, &QToolButton::clicked, m_window, &WidgetWindowController::hideWindow);
    card->addPart(header);

    auto* body = new QWidget(card);
    auto* column = new QVBoxLayout(body);
    // Stretches of 1 above and 2 below set the text block about a third of the way down the free
    // space.
    column->setContentsMargins(20, 0, 20, 24);
    column->setSpacing(12);
    column->addStretch(1);
    auto* title = new QLabel(QStringLiteral("登录以使用挂件"), body);
    title->setObjectName(QStringLiteral("widgetSignedOutTitle"));
    title->setAlignment(Qt::AlignCenter);
    QFont f = title->font();
    f.setPixelSize(17);
    f.setWeight(QFont::DemiBold);
    title->setFont(f);
    auto* hint = new QLabel(QStringLiteral("登录后即可在桌面快捷管理待办、便签和专注计时"), body);
    hint->setObjectName(QStringLiteral("hint"));
    hint->setAlignment(Qt::AlignCenter);
    hint->setWordWrap(true);
    auto* button = new QPushButton(QStringLiteral("立即登录"), body);
    button->setObjectName(QStringLiteral("primary"));
    button->setAccessibleName(QStringLiteral("立即登录"));
    button->setCursor(Qt::PointingHandCursor);
    connect(button, &QPushButton::clicked, this, &WidgetPage::signIn);
    column->addWidget(title);
    column->addWidget(hint);
    column->addSpacing(8);
    column->addWidget(button, 0, Qt::AlignHCenter);
    column->addStretch(2);
    card->addPart(body, 1);
    return card;
}

QWidget* WidgetPage::buildCard() {
    auto* card = new WidgetCard(m_appearance);
    card->setObjectName(QStringLiteral("widgetCard"));
    yieldSize(card);
    m_cardHeader = new WidgetHeader(m_appearance, card);
    connect(m_cardHeader, &WidgetHeader::dragRequested, m_window, &WidgetWindowController::startDrag);
    // Created with no tooltip; refreshPin, called just after, sets the tooltip and accessible name
    // from the pin state.
    m_pin = m_cardHeader->addControl(QStringLiteral("widgetPin"), QStringLiteral("pin"), QString());
    m_pin->setCheckable(true);
    connect(m_pin, &QToolButton::clicked, m_window, &WidgetWindowController::togglePin);
    QToolButton* collapse = m_cardHeader->addControl(
        QStringLiteral("widgetCollapse"), QStringLiteral("shrink"), QStringLiteral("悬浮图标模式"));
    connect(collapse, &QToolButton::clicked, m_window, &WidgetWindowController::collapse);
    card->addPart(m_cardHeader);
    // Runs only once the pin exists, because refreshPin returns at once without it.
    refreshPin();

    m_tabBar = new QTabBar(card);
    m_tabBar->setObjectName(QStringLiteral("widgetTabs"));
    m_tabBar->setAccessibleName(QStringLiteral("挂件标签"));
    m_tabBar->setExpanding(true);
    m_tabBar->setDrawBase(false);
    m_tabBar->setDocumentMode(true);
    m_tabStack = new QStackedWidget(card);
    m_tabStack->setObjectName(QStringLiteral("widgetTabContent"));
    for (const TabInfo& info : tabInfos) {
        const int index = m_tabBar->addTab(QString::fromUtf8(info.title));
        m_tabBar->setTabData(index, QString::fromLatin1(info.id));
    }
    // Looks up the built content by the tab's id and builds it on the first visit, parented to the
    // stack.
    connect(m_tabBar, &QTabBar::currentChanged, this, [this](int index) {
        const QString id = m_tabBar->tabData(index).toString();
        QWidget* content = m_tabs.value(id);
        if (!content) {
            content = createTabContent(id, m_stores, m_session, m_clock, m_appearance, m_tabStack);
            m_tabs.insert(id, content);
            m_tabStack->addWidget(content);
        }
        m_tabStack->setCurrentWidget(content);
    });
    card->addPart(m_tabBar);
    card->addPart(m_tabStack, 1);
    connect(&m_appearance, &Appearance::changed, this, &WidgetPage::refreshTabLook);
    refreshTabLook();
    // The first tab is built now; the others when first chosen.
    emit m_tabBar->currentChanged(0);
    return card;
}

QString WidgetPage::currentTab() const {
    // Before the card is built, this reports the first tab's id.
    return m_tabBar ? m_tabBar->tabData(m_tabBar->currentIndex()).toString() : QStringLiteral("todo");
}

void WidgetPage::selectTab(const QString& id) {
    // Builds first so the tab bar exists even if the page never showed. An unknown id leaves the
    // current tab as it was.
    build();
    for (int i = 0; i < m_tabBar->count(); ++i) {
        // Selecting a tab that is not yet built fires currentChanged, which builds its content.
        if (m_tabBar->tabData(i).toString() == id)
            m_tabBar->setCurrentIndex(i);
    }
}

void WidgetPage::refreshTabLook() {
    const Palette& p = m_appearance.palette();
    // Selected tabs use the accent for both text and underline. Other tabs keep muted text over a
    // border-coloured underline.
    m_tabBar->setStyleSheet(
        QStringLiteral("QTabBar::tab { background: transparent; color: %1; border: none;"
                       " border-bottom: 2px solid %2; padding: 7px 0; margin: 0 6px; }"
                       "QTabBar::tab:hover { color: %3; }"
                       "QTabBar::tab:selected { color: %4; border-bottom: 2px solid %4; font-weight: 600; }"
                       "QTabBar::tab:focus { color: %4; }")
            .arg(p.textMuted.name(), p.dark ? p.outline.name() : p.border.name(), p.text.name(),
                 p.accent.name()));
}

void WidgetPage::refreshPin() {
    // Pin changes can arrive before build creates the button.
    if (!m_pin)
        return;
    const bool pinned = m_window->isPinned();
    const QString tip = pinned ? QStringLiteral("取消置顶") : QStringLiteral("置顶");
    m_pin->setChecked(pinned);
    m_pin->setToolTip(tip);
    m_pin->setAccessibleName(tip);
    // The header picks icon colours by checked state, so it must redraw after setChecked.
    m_cardHeader->refreshLook();
}

void WidgetPage::showView() {
    // Before build the stack does not exist, so session or window changes have nothing to switch.
    if (!m_views)
        return;
    switch (view()) {
    case View::SignedOut:
        m_views->setCurrentWidget(m_signedOut);
        break;
    case View::Card:
        m_views->setCurrentWidget(m_card);
        break;
    case View::Icon:
        m_views->setCurrentWidget(m_icon);
        break;
    }
    // The sign-in dialog is part of the card view only.
    m_signIn->setVisible(view() == View::Card && m_session.isLoginModalOpen());
    // Resized and raised over the stack so the overlay fills the page and stays on top.
    if (m_signIn->isVisible()) {
        layoutOverlay();
        m_signIn->raise();
    }
}

void WidgetPage::layoutOverlay() {
    if (m_signIn)
        m_signIn->setGeometry(rect());
}

void WidgetPage::signIn() {
    // The dialog opens in the main window, which follows the stored session state.
    if (m_host && m_host->hasWindow(mainWindow))
        bringWindowForward(*m_host, mainWindow);
    m_session.setLoginPromptMessage(Session::widgetPrompt());
    m_session.openLoginModal();
    m_window->hideWindow();
}

void WidgetPage::showFailure(const QString& text) {
    auto* box = new QMessageBox(QMessageBox::Warning, QStringLiteral("挂件"), text, QMessageBox::Ok, this);
    // open() shows the box window-modal without blocking, and the box deletes itself on close, so
    // each failure gets its own box.
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->setObjectName(QStringLiteral("widgetFailureAlert"));
    // The Ok button keeps its role; only its text changes.
    box->button(QMessageBox::Ok)->setText(QStringLiteral("确定"));
    box->open();
}

} // namespace mireva
