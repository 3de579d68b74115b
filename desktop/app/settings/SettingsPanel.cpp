/*
 * Builds the settings drawer: a scroll area of sections for notification sound, theme, autostart,
 * version and update check, and a shortcut reference. Card clicks and the switch write to
 * SettingsStore, and its changed signal runs showSettings() to check the matching cards. The
 * update check goes through UpdateController: UpdateStore::changed drives the button's busy state
 * and spinning icon, and manualCheckFinished shows a timed outcome line. While the panel is
 * visible, a repeating Clock timer pulses the sound cards.
 */
#include "SettingsPanel.h"

#include "KeyCaps.h"
#include "SoundCard.h"
#include "ThemeCard.h"
#include "core/Host.h"
#include "core/SettingsStore.h"
#include "sound/NotificationSounds.h"
#include "sound/SoundPlayer.h"
#include "ui/Appearance.h"
#include "ui/DelayedToolTip.h"
#include "ui/Spinner.h"
#include "ui/Theme.h"
#include "ui/ToggleSwitch.h"
#include "update/UpdateController.h"
#include "update/UpdateStore.h"

#include <QApplication>
#include <QButtonGroup>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

namespace mireva {

namespace {

// Height of the drawer header; the scroll area is placed below it.
constexpr int HeaderHeight = 60;
constexpr int PulseStepMs = 100;
constexpr int PulseSteps = 12; // one pulse in 1.2 s

struct SoundLook {
    QColor colour;
    QString icon;
};

// Any id other than chime, pop or none gets the blue bell look.
SoundLook soundLook(const QString& id) {
    if (id == QLatin1String("chime"))
        return {QColor("#a855f7"), QStringLiteral("music")};
    if (id == QLatin1String("pop"))
        return {QColor("#f97316"), QStringLiteral("bubble")};
    if (id == QLatin1String("none"))
        return {QColor("#6b7280"), QStringLiteral("volume-off")};
    return {QColor("#3b82f6"), QStringLiteral("bell")};
}

struct ThemeChoice {
    QString theme;
    QString label;
    QColor outline;
    QString icon;
};

// The list order is the card order, and the theme ids are matched against the stored theme in
// showSettings().
QList<ThemeChoice> themeChoices() {
    return {
        {QStringLiteral("light"), QStringLiteral("浅色"), QColor("#f97316"), QStringLiteral("sun")},
        {QStringLiteral("dark"), QStringLiteral("深色"), QColor("#3b82f6"), QStringLiteral("moon")},
        {QStringLiteral("system"), QStringLiteral("跟随系统"), QColor("#22c55e"), QStringLiteral("monitor")}};
}

struct Shortcut {
    QStringList keys;
    QString text;
};

// These shortcut lists are only displayed here, as text and key caps.
QList<Shortcut> globalShortcuts() {
    return {{{"Alt", "T"}, QStringLiteral("显示 / 聚焦主窗口")},
            {{"Alt", "W"}, QStringLiteral("开关桌面挂件")},
            {{"Alt", "F"}, QStringLiteral("开始专注")}};
}

QList<Shortcut> windowShortcuts() {
    return {{{"Ctrl", "1"}, QStringLiteral("待办事项")},
            {{"Ctrl", "2"}, QStringLiteral("日历视图")},
            {{"Ctrl", "3"}, QStringLiteral("便签")},
            {{"Ctrl", "4"}, QStringLiteral("专注计时")},
            {{"Ctrl", "N"}, QStringLiteral("新建待办 / 便签")},
            {{"Ctrl", "S"}, QStringLiteral("手动同步")},
            {{"Ctrl", "D"}, QStringLiteral("切换亮暗主题")},
            {{"Ctrl", "W"}, QStringLiteral("开关挂件")},
            {{"Ctrl", ","}, QStringLiteral("打开设置")},
            {{"Ctrl", "P"}, QStringLiteral("个人中心")},
            {{"Esc"}, QStringLiteral("关闭面板 / 取消")}};
}

QLabel* label(const QString& text, const QString& objectName, QWidget* parent) {
    auto* l = new QLabel(text, parent);
    l->setObjectName(objectName);
    return l;
}

// A section's heading with its hint at the right; extra (an icon) goes between them.
QHBoxLayout* headingRow(const QString& heading, const QString& hint, QWidget* parent,
                        QWidget* extra = nullptr) {
    auto* row = new QHBoxLayout;
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(6);
    row->addWidget(label(heading, QStringLiteral("heading"), parent));
    if (extra)
        row->addWidget(extra);
    row->addStretch(1);
    if (!hint.isEmpty())
        row->addWidget(label(hint, QStringLiteral("faint"), parent));
    return row;
}

// Each build function static_casts the section's layout() to QVBoxLayout, so the section must be
// created with this vertical layout.
QWidget* section(QWidget* parent, const QString& accessibleName) {
    auto* w = new QWidget(parent);
    w->setAccessibleName(accessibleName);
    auto* column = new QVBoxLayout(w);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(10);
    return w;
}

} // namespace

// The sections must be built before restyle() runs, because restyle uses m_outcome and
// m_checkRotation from the about section and showSettings() uses the card groups.
SettingsPanel::SettingsPanel(SettingsStore& settings, UpdateStore& updates,
                             UpdateController& updateController, Host* host, SoundPlayer* sounds,
                             Appearance& appearance, Clock* clock, std::function<void()> onClose,
                             QWidget* parent)
    : OverlayPanel(QStringLiteral("系统个性化设置"), QStringLiteral("关闭设置面板"), QString(), appearance,
                   clock, std::move(onClose), parent)
    , m_settings(settings)
    , m_updates(updates)
    , m_updateController(updateController)
    , m_host(host)
    , m_sounds(sounds)
    , m_appearance(appearance)
    , m_clock(clock) {
    m_scroll = new QScrollArea(this);
    m_scroll->setObjectName(QStringLiteral("settingsScroll"));
    m_scroll->setAccessibleName(QStringLiteral("系统个性化设置"));
    m_scroll->setWidgetResizable(true);
    m_scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_scroll->setFrameShape(QFrame::NoFrame);
    auto* content = new QWidget(m_scroll);
    content->setObjectName(QStringLiteral("settingsContent"));
    auto* column = new QVBoxLayout(content);
    column->setContentsMargins(24, 4, 24, 24);
    column->setSpacing(26);
    column->addWidget(buildSoundSection());
    column->addWidget(buildThemeSection());
    column->addWidget(buildAutostartSection());
    column->addWidget(buildAboutSection());
    column->addWidget(buildShortcutSection());
    column->addStretch(1);
    m_scroll->setWidget(content);
    // The controls bring themselves into view; the shortcut list below them is the last stop
    // of Tab, where the arrow and page keys scroll.
    m_scroll->setFocusPolicy(Qt::NoFocus);
    // Whichever way the focus arrives (Tab round from the close button, arrows), the control
    // shows.
    connect(qApp, &QApplication::focusChanged, this, [this](QWidget*, QWidget* now) {
        if (now && m_scroll->widget()->isAncestorOf(now))
            m_scroll->ensureWidgetVisible(now, 8, 8);
    });

    const auto restyle = [this] {
        const Palette& p = m_appearance.palette();
        m_scroll->setStyleSheet(QStringLiteral("QWidget#settingsContent { background: transparent; }"
                                               "QWidget#shortcutList { border: 2px solid transparent; "
                                               "border-radius: 8px; }"
                                               "QWidget#shortcutList:focus { border-color: %1; }")
                                    .arg(theme::focusRingColor(p).name()));
        // Uses the stored success flag so the outcome line keeps its meaning after a theme change.
        m_outcome->setStyleSheet(
            QStringLiteral("color: %1;").arg((m_outcomeSuccess ? p.success : p.danger).name()));
        // The check icon is repainted at its current angle in the new colour.
        paintCheckIcon(m_checkRotation->angle());
        showSettings();
    };
    connect(&appearance, &Appearance::changed, this, restyle);
    connect(&settings, &SettingsStore::changed, this, &SettingsPanel::showSettings);
    connect(&updates, &UpdateStore::changed, this, &SettingsPanel::showChecking);
    connect(&updateController, &UpdateController::manualCheckFinished, this, &SettingsPanel::showOutcome);
    restyle();
    showChecking();
}

// The timers' callbacks capture this, so they are stopped here; with no clock no timer was
// started.
SettingsPanel::~SettingsPanel() {
    if (m_clock) {
        m_clock->stop(m_outcomeTimer);
        m_clock->stop(m_pulseTimer);
    }
}

// Cards form two columns: choice i goes to row i / 2 and column i % 2, so the third choice (i = 2)
// opens row 1.
QWidget* SettingsPanel::buildSoundSection() {
    QWidget* box = section(this, QStringLiteral("通知提示音"));
    auto* column = static_cast<QVBoxLayout*>(box->layout());
    column->addLayout(headingRow(QStringLiteral("通知提示音"), QStringLiteral("点击试听并选择"), box));
    auto* grid = new QGridLayout;
    grid->setContentsMargins(0, 0, 0, 0);
    grid->setSpacing(6);
    m_soundGroup = new QButtonGroup(this);
    const QList<sound::SoundChoice> choices = sound::soundChoices();
    for (qsizetype i = 0; i < choices.size(); ++i) {
        const sound::SoundChoice& choice = choices.at(i);
        const SoundLook look = soundLook(choice.id);
        auto* card = new SoundCard(choice.id, choice.label, choice.description, look.colour, look.icon,
                                   m_appearance, box);
        card->setFocusPolicy(Qt::TabFocus);
        card->setToolTip(QStringLiteral("点击试听「") + choice.label + QStringLiteral("」"));
        // Tooltips appear 500 ms after hover, above the card.
        DelayedToolTip::attach(card, m_clock, 500, DelayedToolTip::Side::Above);
        m_soundGroup->addButton(card);
        m_soundCards.insert(choice.id, card);
        grid->addWidget(card, int(i / 2), int(i % 2));
        // Also the chosen card: a click plays it again.
        connect(card, &QAbstractButton::clicked, this, [this, id = choice.id] { chooseSound(id); });
    }
    column->addLayout(grid);
    return box;
}

QWidget* SettingsPanel::buildThemeSection() {
    QWidget* box = section(this, QStringLiteral("外观显示模式"));
    auto* column = static_cast<QVBoxLayout*>(box->layout());
    m_themeIcon = new QLabel(box);
    m_themeIcon->setObjectName(QStringLiteral("themeIcon"));
    m_themeIcon->setFixedSize(18, 18);
    column->addLayout(
        headingRow(QStringLiteral("外观显示模式"), QStringLiteral("点击卡片切换"), box, m_themeIcon));
    auto* row = new QHBoxLayout;
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(4);
    m_themeGroup = new QButtonGroup(this);
    for (const ThemeChoice& choice : themeChoices()) {
        auto* card = new ThemeCard(choice.theme, choice.label, choice.outline, m_appearance, box);
        card->setFocusPolicy(Qt::TabFocus);
        m_themeGroup->addButton(card);
        m_themeCards.insert(choice.theme, card);
        row->addWidget(card);
        // A click only stores the theme; the card's checked state is set by showSettings() when
        // SettingsStore emits changed.
        connect(card, &QAbstractButton::clicked, this,
                [this, theme = choice.theme] { m_settings.setTheme(theme); });
    }
    column->addLayout(row);
    return box;
}

QWidget* SettingsPanel::buildAutostartSection() {
    QWidget* box = section(this, QStringLiteral("开机自启动"));
    auto* column = static_cast<QVBoxLayout*>(box->layout());
    column->addLayout(headingRow(QStringLiteral("开机自启动"), QString(), box));
    m_autostart = new ToggleSwitch(QStringLiteral("每次开机后自动在后台运行"), m_appearance, box);
    m_autostart->setObjectName(QStringLiteral("autostartSwitch"));
    m_autostart->setFocusPolicy(Qt::TabFocus);
    // clicked carries the switch's new checked state.
    connect(m_autostart, &QAbstractButton::clicked, this, [this](bool on) { m_settings.setAutoStart(on); });
    column->addWidget(m_autostart);
    return box;
}

QWidget* SettingsPanel::buildAboutSection() {
    QWidget* box = section(this, QStringLiteral("关于Mireva"));
    auto* column = static_cast<QVBoxLayout*>(box->layout());
    column->addLayout(headingRow(QStringLiteral("关于Mireva"), QString(), box));
    auto* row = new QHBoxLayout;
    row->setContentsMargins(0, 0, 0, 0);
    m_version = label(QStringLiteral("当前版本: v..."), QStringLiteral("muted"), box);
    m_version->setAccessibleName(m_version->text());
    row->addWidget(m_version, 1);
    m_checkUpdate = new QPushButton(QStringLiteral("检查更新"), box);
    m_checkUpdate->setObjectName(QStringLiteral("ghost"));
    m_checkUpdate->setCursor(Qt::PointingHandCursor);
    m_checkUpdate->setFocusPolicy(Qt::TabFocus);
    m_checkUpdate->setIconSize(QSize(14, 14));
    row->addWidget(m_checkUpdate);
    column->addLayout(row);
    m_outcome = new QLabel(box);
    m_outcome->setObjectName(QStringLiteral("updateOutcome"));
    m_outcome->setWordWrap(true);
    m_outcome->hide();
    column->addWidget(m_outcome);

    // The Rotation emits turned with each new angle, which repaints the button icon rotated.
    m_checkRotation = new Rotation(m_clock, this);
    connect(m_checkRotation, &Rotation::turned, this, &SettingsPanel::paintCheckIcon);
    connect(m_checkUpdate, &QPushButton::clicked, this, [this] {
        // The previous outcome is cleared before a new check starts.
        clearOutcome();
        m_updateController.checkManually();
    });
    return box;
}

QWidget* SettingsPanel::buildShortcutSection() {
    QWidget* box = section(this, QStringLiteral("快捷键"));
    // The object name matches the #shortcutList rule in restyle's style sheet, which draws the
    // focus border.
    box->setObjectName(QStringLiteral("shortcutList"));
    box->setAttribute(Qt::WA_StyledBackground); // its focus ring comes from the style sheet
    box->setFocusPolicy(Qt::TabFocus);
    m_shortcutList = box;
    auto* column = static_cast<QVBoxLayout*>(box->layout());
    column->setContentsMargins(4, 4, 4, 4);
    column->setSpacing(6);
    column->addLayout(headingRow(QStringLiteral("快捷键"), QString(), box));
    // The lambda captures box and column by reference and is called only inside this function.
    const auto group = [&](const QString& title, const QList<Shortcut>& shortcuts) {
        QLabel* heading = label(title, QStringLiteral("muted"), box);
        heading->setContentsMargins(0, 6, 0, 2);
        column->addWidget(heading);
        for (const Shortcut& s : shortcuts) {
            auto* row = new QHBoxLayout;
            row->setContentsMargins(0, 0, 0, 0);
            QLabel* text = new QLabel(s.text, box);
            row->addWidget(text, 1);
            auto* keys = new KeyCaps(s.keys, m_appearance, box);
            // The description names the action, so a screen reader gets both the keys and what
            // they do.
            keys->setAccessibleDescription(s.text);
            m_shortcutKeys << keys;
            row->addWidget(keys);
            column->addLayout(row);
        }
    };
    group(QStringLiteral("🌐 全局快捷键（任何地方可用）"), globalShortcuts());
    group(QStringLiteral("⌨️ 应用内快捷键"), windowShortcuts());
    return box;
}

// Stores the choice; the card is checked later through showSettings().
void SettingsPanel::chooseSound(const QString& soundId) {
    m_settings.setNotificationSound(soundId);
    // A preview, at once; "none" plays nothing.
    if (m_sounds && soundId != QLatin1String("none"))
        m_sounds->play(soundId);
}

void SettingsPanel::showSettings() {
    // An unknown stored value leaves every card of its group unchosen. A group is one stop
    // of Tab, at its chosen card (else its first), and the arrows move inside it, as Qt does
    // for the radio buttons a click chose.
    const auto choose = [](QButtonGroup* group, QAbstractButton* button) {
        if (button) {
            button->setChecked(true);
        } else {
            // An exclusive group will not let its checked button be unchecked, so exclusivity is
            // switched off while every button is cleared.
            group->setExclusive(false);
            for (QAbstractButton* b : group->buttons())
                b->setChecked(false);
            group->setExclusive(true);
        }
        const QList<QAbstractButton*> buttons = group->buttons();
        // For an empty group value(0) is null, and then no button gets a Tab stop.
        QAbstractButton* stop = button ? button : buttons.value(0);
        for (QAbstractButton* b : buttons)
            b->setFocusPolicy(b == stop ? Qt::TabFocus : Qt::NoFocus);
    };
    choose(m_soundGroup, m_soundCards.value(m_settings.notificationSound()));
    choose(m_themeGroup, m_themeCards.value(m_settings.theme()));
    // Only a known theme updates the heading icon; an unknown value leaves the previous pixmap.
    for (const ThemeChoice& choice : themeChoices()) {
        if (choice.theme != m_settings.theme())
            continue;
        m_themeIcon->setPixmap(theme::icon(choice.icon, choice.outline, 18, devicePixelRatioF()));
        m_themeIcon->setAccessibleName(QStringLiteral("当前：") + choice.label);
    }
    m_autostart->setChecked(m_settings.autoStart());
}

// While a check runs, the button is disabled, shows the busy text and the icon spins.
void SettingsPanel::showChecking() {
    const bool checking = m_updates.isChecking();
    m_checkUpdate->setEnabled(!checking);
    m_checkUpdate->setText(checking ? QStringLiteral("检查中...") : QStringLiteral("检查更新"));
    if (checking)
        m_checkRotation->start();
    else
        m_checkRotation->stop();
    paintCheckIcon(m_checkRotation->angle());
}

// Rotates the sync icon about its centre; angle 0 uses the plain icon.
void SettingsPanel::paintCheckIcon(int angle) {
    const qreal dpr = devicePixelRatioF();
    const int size = m_checkUpdate->iconSize().width();
    const QColor colour = m_appearance.palette().textMuted;
    QPixmap icon = theme::icon(QStringLiteral("sync"), colour, size, dpr);
    if (angle != 0) {
        // The turned pixmap has the icon's pixel size and the same device pixel ratio, so
        // translating by size / 2 works in logical units; with a 14 px icon at ratio 2 that is
        // 28×28 pixels rotated about (7, 7).
        QPixmap turned(icon.size());
        turned.fill(Qt::transparent);
        turned.setDevicePixelRatio(dpr);
        QPainter painter(&turned);
        painter.setRenderHint(QPainter::SmoothPixmapTransform);
        painter.translate(size / 2.0, size / 2.0);
        painter.rotate(angle);
        painter.translate(-size / 2.0, -size / 2.0);
        painter.drawPixmap(0, 0, icon);
        painter.end();
        icon = turned;
    }
    m_checkUpdate->setIcon(QIcon(icon));
}

void SettingsPanel::showOutcome(bool success, const QString& message) {
    // Stored so restyle() can recolour the line.
    m_outcomeSuccess = success;
    const Palette& p = m_appearance.palette();
    m_outcome->setStyleSheet(QStringLiteral("color: %1;").arg((success ? p.success : p.danger).name()));
    m_outcome->setText(message);
    m_outcome->setAccessibleName(message);
    m_outcome->show();
    // Without a clock the line stays until clearOutcome() is called.
    if (!m_clock)
        return;
    // A new outcome cancels the previous hide timer before starting its own OutcomeMs timer.
    m_clock->stop(m_outcomeTimer);
    m_outcomeTimer = m_clock->singleShot(OutcomeMs, this, [this] {
        // The id is reset first so clearOutcome() does not stop a timer that has already fired.
        m_outcomeTimer = Clock::NoTimer;
        clearOutcome();
    });
}

void SettingsPanel::clearOutcome() {
    if (m_clock)
        m_clock->stop(m_outcomeTimer);
    m_outcomeTimer = Clock::NoTimer;
    m_outcome->clear();
    m_outcome->hide();
}

// Runs on each show; no host, or an empty version, shows the unknown-version text.
void SettingsPanel::readVersion() {
    const QString version = m_host ? m_host->appVersion() : QString();
    m_version->setText(QStringLiteral("当前版本: v") +
                       (version.isEmpty() ? QStringLiteral("未知") : version));
    m_version->setAccessibleName(m_version->text());
}

// Focus starts at the checked sound card if one is checked and visible, else wherever the base
// panel chooses.
QWidget* SettingsPanel::initialFocus() const {
    // The chosen sound, where the choices begin.
    if (QAbstractButton* chosen = m_soundGroup->checkedButton(); chosen && chosen->isVisibleTo(this))
        return chosen;
    return OverlayPanel::initialFocus();
}

// Example: a drawer at (100, 0, 400×800) puts the scroll area at (101, 60) with size 399×740, one
// pixel in from the drawer's left edge.
void SettingsPanel::resizeEvent(QResizeEvent* event) {
    OverlayPanel::resizeEvent(event);
    const QRect d = drawerRect();
    m_scroll->setGeometry(d.left() + 1, d.top() + HeaderHeight, d.width() - 1, d.height() - HeaderHeight);
}

void SettingsPanel::showEvent(QShowEvent* event) {
    // The version is read before the base show so the label is current when the panel appears.
    readVersion();
    OverlayPanel::showEvent(event);
    // The guard starts only one pulse timer, even if the panel is shown again while one runs.
    if (m_clock && m_pulseTimer == Clock::NoTimer) {
        m_pulseTimer = m_clock->repeating(PulseStepMs, this, [this] {
            // The step cycles from 0 to 11, so the cards' pulse runs from 0 to 11/12 in 1/12
            // steps; step 6 gives 0.5.
            m_pulseStep = (m_pulseStep + 1) % PulseSteps;
            for (SoundCard* card : std::as_const(m_soundCards))
                card->setPulse(qreal(m_pulseStep) / PulseSteps);
        });
    }
}

void SettingsPanel::hideEvent(QHideEvent* event) {
    // The pulse stops while hidden, and the reset id lets the next show start a fresh timer.
    if (m_clock)
        m_clock->stop(m_pulseTimer);
    m_pulseTimer = Clock::NoTimer;
    OverlayPanel::hideEvent(event);
}

} // namespace mireva
