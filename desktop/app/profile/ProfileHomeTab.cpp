#include "ProfileHomeTab.h"

#include "PhoneDisplay.h"
#include "StatisticsChartPlugin.h"
#include "StatisticsCharts.h"
#include "account/Session.h"
#include "core/Clock.h"
#include "focus/FocusStore.h"
#include "tasks/TodoStore.h"
#include "ui/Appearance.h"
#include "ui/ButtonKeys.h"
#include "ui/Spinner.h"
#include "ui/Theme.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QStyle>
#include <QToolButton>
#include <QVBoxLayout>

namespace mireva {

namespace {

// Makes a focusable auto-raised icon button whose tooltip doubles as its accessible name; restyle
// gives it its icon.
QToolButton* iconButton(const QString& tip, const QString& objectName, QWidget* parent) {
    auto* button = new QToolButton(parent);
    button->setObjectName(objectName);
    button->setToolTip(tip);
    button->setAccessibleName(tip);
    button->setFocusPolicy(Qt::StrongFocus);
    button->setAutoRaise(true);
    button->setCursor(Qt::PointingHandCursor);
    pressOnEnter(button);
    return button;
}

// A figure: the number over its label.
QLabel* addFigure(QHBoxLayout* row, const QString& label, const QString& objectName, QWidget* parent) {
    auto* box = new QFrame(parent);
    box->setObjectName(QStringLiteral("panel"));
    auto* column = new QVBoxLayout(box);
    column->setContentsMargins(12, 10, 12, 10);
    column->setSpacing(2);
    auto* value = new QLabel(box);
    value->setObjectName(objectName);
    // Rich text lets the focus figure draw its unit smaller than the number.
    value->setTextFormat(Qt::RichText);
    auto* caption = new QLabel(label, box);
    caption->setObjectName(QStringLiteral("muted"));
    column->addWidget(value);
    column->addWidget(caption);
    row->addWidget(box, 1);
    return value;
}

// Fixed height of each chart panel, caption included.
constexpr int ChartHeight = 210;

} // namespace

ProfileHomeTab::ProfileHomeTab(Session& session, TodoStore& todos, FocusStore& focus, Clock* clock,
                               Appearance& appearance, StatisticsChartPlugin& charts, QWidget* parent)
    : QWidget(parent)
    , m_session(session)
    , m_todos(todos)
    , m_focus(focus)
    , m_clock(clock)
    , m_appearance(appearance) {
    setObjectName(QStringLiteral("profileHome"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(24, 20, 24, 20);
    column->setSpacing(16);

    // The profile card.
    auto* card = new QHBoxLayout;
    card->setSpacing(14);
    m_avatar = new QLabel(this);
    m_avatar->setObjectName(QStringLiteral("profileAvatar"));
    m_avatar->setFixedSize(56, 56);
    m_avatar->setAlignment(Qt::AlignCenter);
    card->addWidget(m_avatar, 0, Qt::AlignTop);
    auto* identity = new QVBoxLayout;
    identity->setSpacing(4);
    auto* nameRow = new QHBoxLayout;
    nameRow->setSpacing(6);
    m_nickname = new QLabel(this);
    m_nickname->setObjectName(QStringLiteral("profileNickname"));
    m_nickname->setTextInteractionFlags(Qt::TextSelectableByMouse);
    nameRow->addWidget(m_nickname);
    m_editNickname = iconButton(QStringLiteral("修改姓名"), QStringLiteral("editNickname"), this);
    connect(m_editNickname, &QToolButton::clicked, this, &ProfileHomeTab::startNicknameEdit);
    nameRow->addWidget(m_editNickname);
    // The field, confirm button, spinner and cancel button share the row with the label and
    // pencil; showEditing shows one group or the other.
    m_nicknameField = new QLineEdit(this);
    m_nicknameField->setObjectName(QStringLiteral("nicknameField"));
    m_nicknameField->setAccessibleName(QStringLiteral("昵称"));
    m_nicknameField->setMaximumWidth(220);
    // The filter catches Escape in the field; see eventFilter.
    m_nicknameField->installEventFilter(this);
    connect(m_nicknameField, &QLineEdit::returnPressed, this, &ProfileHomeTab::saveNickname);
    nameRow->addWidget(m_nicknameField);
    m_confirmNickname = iconButton(QStringLiteral("保存昵称"), QStringLiteral("saveNickname"), this);
    connect(m_confirmNickname, &QToolButton::clicked, this, &ProfileHomeTab::saveNickname);
    nameRow->addWidget(m_confirmNickname);
    // The spinner is given a function rather than a colour, so each call reads the current accent.
    m_nicknameSpinner = new Spinner(
        clock, [this] { return m_appearance.palette().accent; }, 16, this);
    nameRow->addWidget(m_nicknameSpinner);
    m_cancelNickname = iconButton(QStringLiteral("取消修改"), QStringLiteral("cancelNickname"), this);
    connect(m_cancelNickname, &QToolButton::clicked, this, &ProfileHomeTab::cancelNicknameEdit);
    nameRow->addWidget(m_cancelNickname);
    nameRow->addStretch(1);
    identity->addLayout(nameRow);
    m_nicknameError = new QLabel(this);
    m_nicknameError->setObjectName(QStringLiteral("error"));
    m_nicknameError->hide();
    identity->addWidget(m_nicknameError);
    auto* phoneRow = new QHBoxLayout;
    phoneRow->setSpacing(6);
    m_phoneIcon = new QLabel(this);
    phoneRow->addWidget(m_phoneIcon);
    m_smsPhone = new QLabel(this);
    m_smsPhone->setObjectName(QStringLiteral("smsPhoneLine"));
    phoneRow->addWidget(m_smsPhone);
    // Starts with an empty tooltip; showUser sets it, depending on whether a reminder phone is
    // bound.
    m_editPhone = iconButton(QString(), QStringLiteral("editSmsPhone"), this);
    // Clicking only emits the request; the centre owns and opens the phone dialog.
    connect(m_editPhone, &QToolButton::clicked, this, &ProfileHomeTab::phoneDialogRequested);
    phoneRow->addWidget(m_editPhone);
    auto* dot = new QLabel(QStringLiteral("·"), this);
    dot->setObjectName(QStringLiteral("faint"));
    phoneRow->addWidget(dot);
    m_cloudIcon = new QLabel(this);
    phoneRow->addWidget(m_cloudIcon);
    auto* synced = new QLabel(QStringLiteral("已同步"), this);
    synced->setObjectName(QStringLiteral("muted"));
    phoneRow->addWidget(synced);
    phoneRow->addStretch(1);
    identity->addLayout(phoneRow);
    card->addLayout(identity, 1);
    column->addLayout(card);

    // The three figures.
    auto* figures = new QHBoxLayout;
    figures->setSpacing(12);
    m_total = addFigure(figures, QStringLiteral("全部待办"), QStringLiteral("figureTotal"), this);
    m_completed = addFigure(figures, QStringLiteral("已完成"), QStringLiteral("figureCompleted"), this);
    m_focusMinutes = addFigure(figures, QStringLiteral("累计专注"), QStringLiteral("figureFocus"), this);
    column->addLayout(figures);

    // The range switch.
    auto* trend = new QHBoxLayout;
    auto* heading = new QLabel(QStringLiteral("数据趋势"), this);
    heading->setObjectName(QStringLiteral("heading"));
    trend->addWidget(heading);
    trend->addStretch(1);
    // Each button keeps its range's key as a property; rangeButton finds buttons by it and
    // showRange marks the active one.
    const QList<std::pair<StatsRange, QString>> ranges{{StatsRange::Today, QStringLiteral("今日")},
                                                       {StatsRange::Week, QStringLiteral("本周")},
                                                       {StatsRange::All, QStringLiteral("全部")}};
    for (const auto& [range, label] : ranges) {
        auto* button = new QToolButton(this);
        button->setObjectName(QStringLiteral("ghost"));
        button->setText(label);
        button->setFocusPolicy(Qt::StrongFocus);
        button->setProperty("range", statsRangeKey(range));
        pressOnEnter(button);
        connect(button, &QToolButton::clicked, this, [this, range] { setRange(range); });
        trend->addWidget(button);
        m_rangeButtons << button;
    }
    column->addLayout(trend);

    // The two charts: two fifths and three fifths of the width.
    auto* chartRow = new QHBoxLayout;
    chartRow->setSpacing(12);
    const auto chartPanel = [this, chartRow](const QString& title, QWidget* chart, int stretch) {
        auto* panel = new QFrame(this);
        panel->setObjectName(QStringLiteral("panel"));
        panel->setFixedHeight(ChartHeight);
        auto* inner = new QVBoxLayout(panel);
        inner->setContentsMargins(12, 10, 12, 8);
        inner->setSpacing(4);
        auto* caption = new QLabel(title, panel);
        caption->setObjectName(QStringLiteral("muted"));
        inner->addWidget(caption);
        // Reparenting puts the chart inside its panel, whatever parent the factory gave it.
        chart->setParent(panel);
        inner->addWidget(chart, 1);
        chartRow->addWidget(panel, stretch);
    };
    // Without a factory no chart is made and the chart row stays empty; every later use of m_ring
    // and m_bars checks them first.
    if (StatisticsChartFactory* factory = charts.factory()) {
        m_ring = factory->createCompletionChart(this);
        m_bars = factory->createFocusChart(this);
        chartPanel(QStringLiteral("完成率"), m_ring->widget(), 2);
        chartPanel(QStringLiteral("近 7 日专注"), m_bars->widget(), 3);
    }
    column->addLayout(chartRow);
    column->addStretch(1);

    // On construction showFigures and showFocus return early unless the tab is already visible;
    // showEvent fills the figures in then.
    connect(&session, &Session::changed, this, &ProfileHomeTab::showUser);
    connect(&todos, &TodoStore::changed, this, &ProfileHomeTab::showFigures);
    connect(&focus, &FocusStore::changed, this, &ProfileHomeTab::showFocus);
    connect(&appearance, &Appearance::changed, this, &ProfileHomeTab::restyle);
    showUser();
    showFigures();
    showFocus();
    showEditing();
    restyle();
}

// Runs on each fresh opening of the centre: ends editing and any pending save, hides the error and
// returns to the All range. Clearing m_nicknameBusy turns a late finishNickname from the previous
// opening into a no-op.
void ProfileHomeTab::reset() {
    m_editing = false;
    m_nicknameBusy = false;
    m_nicknameError->clear();
    m_nicknameError->hide();
    m_range = StatsRange::All;
    showFigures();
    showFocus();
    showEditing();
}

void ProfileHomeTab::setRange(StatsRange range) {
    m_range = range;
    showRange();
}

// Returns null for a range with no button.
QToolButton* ProfileHomeTab::rangeButton(StatsRange range) const {
    for (QToolButton* button : m_rangeButtons)
        if (button->property("range").toString() == statsRangeKey(range))
            return button;
    return nullptr;
}

QString ProfileHomeTab::nicknameError() const {
    return m_nicknameError->text();
}

// Starts from the session's nickname, or empty when there is none; everything is selected so
// typing replaces it.
void ProfileHomeTab::startNicknameEdit() {
    const std::optional<QString> nickname = m_session.nickname();
    m_nicknameField->setText(nickname.value_or(QString()));
    m_nicknameError->clear();
    m_nicknameError->hide();
    m_editing = true;
    showEditing();
    m_nicknameField->setFocus(Qt::OtherFocusReason);
    m_nicknameField->selectAll();
}

void ProfileHomeTab::saveNickname() {
    // Ignored outside editing or while a save is pending, so Enter and the confirm button can't
    // send twice.
    if (!m_editing || m_nicknameBusy)
        return;
    // A name of only spaces counts as empty, and the name sent has no surrounding spaces.
    const QString name = m_nicknameField->text().trimmed();
    if (name.isEmpty()) {
        m_nicknameError->setText(QStringLiteral("昵称不能为空"));
        m_nicknameError->show();
        return;
    }
    m_nicknameError->clear();
    m_nicknameError->hide();
    // While busy the spinner replaces the confirm button and the field is read-only until
    // finishNickname.
    m_nicknameBusy = true;
    showEditing();
    emit nicknameChangeRequested(name);
}

void ProfileHomeTab::finishNickname(const QString& error) {
    if (!m_nicknameBusy)
        return; // the panel was closed and opened again meanwhile
    m_nicknameBusy = false;
    // An empty error means success: editing ends and focus goes to the pencil, visible again.
    // Otherwise editing stays open with the error shown, ready for another try.
    if (error.isEmpty()) {
        m_editing = false;
        showEditing();
        m_editNickname->setFocus(Qt::OtherFocusReason);
        return;
    }
    m_nicknameError->setText(error);
    m_nicknameError->show();
    showEditing();
}

void ProfileHomeTab::cancelNicknameEdit() {
    // Focus moves only when it was inside the editor, because the field and cancel button are
    // about to hide.
    const bool hadFocus = m_nicknameField->hasFocus() || m_cancelNickname->hasFocus();
    m_editing = false;
    m_nicknameError->clear();
    m_nicknameError->hide();
    showEditing();
    if (hadFocus)
        m_editNickname->setFocus(Qt::OtherFocusReason);
}

bool ProfileHomeTab::eventFilter(QObject* watched, QEvent* event) {
    if (watched == m_nicknameField && event->type() == QEvent::KeyPress &&
        static_cast<QKeyEvent*>(event)->key() == Qt::Key_Escape && m_editing) {
        // Escape ends the editing and keeps the error, unlike the cancel button.
        m_editing = false;
        showEditing();
        m_editNickname->setFocus(Qt::OtherFocusReason);
        // Consuming the key keeps Escape from going on to other handlers.
        return true;
    }
    return QWidget::eventFilter(watched, event);
}

// Editing swaps the label and pencil for the field and cancel button; while busy the spinner
// stands in for the confirm button.
void ProfileHomeTab::showEditing() {
    m_nickname->setVisible(!m_editing);
    m_editNickname->setVisible(!m_editing);
    m_nicknameField->setVisible(m_editing);
    m_confirmNickname->setVisible(m_editing && !m_nicknameBusy);
    m_nicknameSpinner->setVisible(m_editing && m_nicknameBusy);
    m_cancelNickname->setVisible(m_editing);
    m_nicknameField->setReadOnly(m_nicknameBusy);
}

void ProfileHomeTab::showUser() {
    const std::optional<UserProfile> user = m_session.profile();
    const QString nickname = m_session.nickname().value_or(QString());
    m_nickname->setText(nickname);
    // The avatar letter comes from the profile when there is one; otherwise the nickname's first
    // character in upper case, or U with no nickname.
    m_avatar->setText(user ? user->avatarLetter()
                           : (nickname.isEmpty() ? QStringLiteral("U") : nickname.left(1).toUpper()));
    m_avatar->setAccessibleName(QStringLiteral("头像"));
    // The pencil's tooltip and accessible name depend on whether a reminder phone is bound.
    const std::optional<QString> smsPhone = user ? user->reminderPhone() : std::nullopt;
    m_smsPhone->setText(QStringLiteral("短信提示: ") + maskedSmsPhoneText(user));
    const QString tip = smsPhone ? QStringLiteral("修改短信提示手机号") : QStringLiteral("绑定手机号");
    m_editPhone->setToolTip(tip);
    m_editPhone->setAccessibleName(tip);
}

void ProfileHomeTab::showEvent(QShowEvent* event) {
    // The figures and focus skipped while hidden are brought up to date here.
    QWidget::showEvent(event);
    showFigures();
    showFocus();
}

void ProfileHomeTab::showFigures() {
    if (!isVisible())
        return; // a hidden tab catches up when it shows
    // profileFigures counts every range at the current clock time in one call; m_allRanges keeps
    // them for range switches.
    m_allRanges = profileFigures(m_todos.todos(), m_clock->now());
    showRange();
}

void ProfileHomeTab::showRange() {
    // The figures are as fresh as the last showFigures.
    m_figures = m_allRanges.of(m_range);
    m_total->setText(QString::number(m_figures.total));
    m_completed->setText(QString::number(m_figures.completed));
    m_total->setAccessibleName(QStringLiteral("全部待办 %1").arg(m_figures.total));
    m_completed->setAccessibleName(QStringLiteral("已完成 %1").arg(m_figures.completed));
    for (QToolButton* button : std::as_const(m_rangeButtons)) {
        const bool active = button->property("range").toString() == statsRangeKey(m_range);
        button->setAccessibleDescription(active ? QStringLiteral("当前范围") : QString());
        // Re-polishing when the active flag changes makes the stylesheet see the new property;
        // buttons whose flag stays the same are left alone.
        if (button->property("active").toBool() != active) {
            button->setProperty("active", active);
            button->style()->unpolish(button);
            button->style()->polish(button);
        }
    }
    if (m_ring)
        m_ring->setFigures(m_figures);
}

void ProfileHomeTab::showFocus() {
    if (!isVisible())
        return;
    // For 125 minutes the label shows 125 followed by a smaller m; the accessible name gives the
    // plain number of minutes.
    const int minutes = m_focus.totalAccumulatedMinutes();
    m_focusMinutes->setText(
        QStringLiteral("%1<span style='font-size:9pt; font-weight:400'> m</span>").arg(minutes));
    m_focusMinutes->setAccessibleName(QStringLiteral("累计专注 %1 分钟").arg(minutes));
    if (m_bars)
        m_bars->setBars(lastSevenDaysFocus(m_focus.focusHistory(), m_clock->nowMs()));
}

void ProfileHomeTab::restyle() {
    const Palette& p = m_appearance.palette();
    const qreal dpr = devicePixelRatioF();
    m_avatar->setStyleSheet(QStringLiteral("background: %1; color: %2; border-radius: 14px; font-size: 20pt; "
                                           "font-weight: 700;")
                                .arg(p.accent.name(), p.accentText.name()));
    m_nickname->setStyleSheet(QStringLiteral("font-size: 15pt; font-weight: 700;"));
    m_editNickname->setIcon(theme::icon(QStringLiteral("pencil"), p.textMuted, 14, dpr));
    m_editPhone->setIcon(theme::icon(QStringLiteral("pencil"), p.textMuted, 12, dpr));
    m_confirmNickname->setIcon(theme::icon(QStringLiteral("check"), p.success, 16, dpr));
    m_cancelNickname->setIcon(theme::icon(QStringLiteral("close"), p.textMuted, 14, dpr));
    m_phoneIcon->setPixmap(theme::icon(QStringLiteral("phone"), p.textMuted, 14, dpr));
    m_cloudIcon->setPixmap(theme::icon(QStringLiteral("sync"), p.textMuted, 14, dpr));
    m_smsPhone->setStyleSheet(QStringLiteral("color: %1;").arg(p.textMuted.name()));
    // One template for the three figures; only the colour differs, with completed tasks in the
    // success colour.
    const QString figure = QStringLiteral("font-size: 20pt; font-weight: 700; color: %1;");
    m_total->setStyleSheet(figure.arg(p.text.name()));
    m_completed->setStyleSheet(figure.arg(p.success.name()));
    m_focusMinutes->setStyleSheet(figure.arg(p.text.name()));
    // Both charts get the same colours taken from the palette.
    const ChartColours colours{p.dark, p.text, p.textMuted};
    if (m_ring)
        m_ring->setColours(colours);
    if (m_bars)
        m_bars->setColours(colours);
}

} // namespace mireva
