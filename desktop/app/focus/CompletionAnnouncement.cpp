#include "CompletionAnnouncement.h"

#include "FocusLogging.h"
#include "FocusStore.h"
#include "core/Host.h"
#include "sound/SoundPlayer.h"

namespace mireva {

namespace {
const QString mainWindow = QStringLiteral("main");
const QString silent = QStringLiteral("none");
} // namespace

CompletionAnnouncement::CompletionAnnouncement(FocusStore& focus, Clock& clock, Host* host,
                                               SoundPlayer* sounds, QString soundId, QObject* parent)
    : QObject(parent)
    , m_focus(focus)
    , m_clock(clock)
    , m_host(host)
    , m_sounds(sounds)
    , m_soundId(std::move(soundId))
    , m_focusComplete(focus.timerComplete()) {
    connect(&m_focus, &FocusStore::changed, this, &CompletionAnnouncement::onFocusChanged);
    arm();
}

CompletionAnnouncement::~CompletionAnnouncement() {
    m_clock.stop(m_repeat);
}

int CompletionAnnouncement::focusMinutes() const {
    return m_focus.totalMinutes();
}

bool CompletionAnnouncement::isRepeating() const {
    return m_clock.isActive(m_repeat);
}

QString CompletionAnnouncement::focusHeading() {
    return QStringLiteral("专注完成！");
}

QString CompletionAnnouncement::focusMessage(int minutes) {
    return QString::number(minutes) + QStringLiteral(" 分钟的专注时间到了，\n起来活动一下吧~");
}

void CompletionAnnouncement::setSoundId(const QString& soundId) {
    if (soundId == m_soundId)
        return;
    m_soundId = soundId;
    arm();
}

void CompletionAnnouncement::setTaskCountdownPending(bool pending) {
    if (pending == m_taskPending)
        return;
    m_taskPending = pending;
    arm();
}

void CompletionAnnouncement::acknowledge() {
    // Both are cleared before arming again, so nothing sounds in between.
    m_acknowledging = true;
    if (m_focus.timerComplete())
        m_focus.resetTimer();
    if (m_taskPending)
        emit taskCountdownAcknowledged();
    m_acknowledging = false;
    m_focusComplete = m_focus.timerComplete();
    arm();
}

void CompletionAnnouncement::onFocusChanged() {
    if (m_focus.timerComplete() != m_focusComplete) {
        m_focusComplete = m_focus.timerComplete();
        arm();
    } else {
        updateForm(); // the length may have changed
    }
}

void CompletionAnnouncement::arm() {
    if (m_acknowledging)
        return;
    m_clock.stop(m_repeat);
    m_repeat = Clock::NoTimer;
    if (m_focusComplete || m_taskPending) {
        play();
        if (m_soundId != silent)
            m_repeat = m_clock.repeating(RepeatMs, this, [this] { play(); });
        raiseMainWindow();
    }
    updateForm();
    if (isShown())
        emit armed();
}

void CompletionAnnouncement::play() {
    if (m_sounds && m_soundId != silent)
        m_sounds->play(m_soundId);
}

void CompletionAnnouncement::raiseMainWindow() {
    if (!m_host)
        return;
    const bool restored = m_host->unminimizeWindow(mainWindow);
    const bool focused = m_host->focusWindow(mainWindow);
    if (!restored || !focused)
        qCWarning(lcFocus).noquote() << "Failed to focus window:"
                                     << QStringLiteral("the window \"%1\" could not be %2")
                                            .arg(mainWindow, restored ? QStringLiteral("focused")
                                                                      : QStringLiteral("restored"));
}

void CompletionAnnouncement::updateForm() {
    const Form form = m_focusComplete ? Form::Focus : m_taskPending ? Form::TaskCountdown : Form::None;
    const int minutes = form == Form::Focus ? m_focus.totalMinutes() : 0;
    if (form == m_form && minutes == m_shownMinutes)
        return;
    m_form = form;
    m_shownMinutes = minutes;
    emit changed();
}

} // namespace mireva
