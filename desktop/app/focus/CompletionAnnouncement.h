#pragma once

#include "core/Clock.h"

#include <QObject>
#include <QPointer>
#include <QString>

namespace mireva {

class FocusStore;
class Host;
class SoundPlayer;

// Calls the user back to the main window while a finished focus session or a finished task
// countdown waits to be acknowledged: the chosen sound at once and every two seconds, the main
// window restored and focused, and the completion overlay, which shows what form() says and
// calls acknowledge() from its button. Everything is done anew (armed) whenever the focus
// completion, the pending task countdown or the chosen sound changes; nothing runs once both are
// acknowledged. Only the main window's page has one.
class CompletionAnnouncement : public QObject {
    Q_OBJECT
public:
    static constexpr int RepeatMs = 2000;

    enum class Form {
        None,          // nothing pending: no overlay
        Focus,         // a focus session ran out (also when a task countdown is pending)
        TaskCountdown, // only a task countdown ran out
    };
    Q_ENUM(Form)

    // Arms at once from the store's state. focus, clock and sounds outlive the announcement;
    // host may be null (outside the host: no window is raised), sounds too (silent).
    CompletionAnnouncement(FocusStore& focus, Clock& clock, Host* host, SoundPlayer* sounds, QString soundId,
                           QObject* parent = nullptr);
    ~CompletionAnnouncement() override;

    Form form() const { return m_form; }
    bool isShown() const { return m_form != Form::None; }
    // The minutes the focus form speaks of.
    int focusMinutes() const;
    QString soundId() const { return m_soundId; }
    bool isTaskCountdownPending() const { return m_taskPending; }
    bool isRepeating() const;

    // The chosen notification sound; a change re-arms.
    void setSoundId(const QString& soundId);
    // Whether a finished task countdown waits; a change re-arms.
    void setTaskCountdownPending(bool pending);

    // The overlay's "确 认": resets a completed focus session and asks for a pending task
    // countdown to be cleared (taskCountdownAcknowledged()). The sound stops once both are clear.
    void acknowledge();

    // The focus form's texts.
    static QString focusHeading();
    static QString focusMessage(int minutes);

signals:
    // form() or focusMinutes() changed: the overlay shows, hides or redraws.
    void changed();
    // Armed while something is pending: the sound has just played and the window was raised.
    void armed();
    // acknowledge() found a pending task countdown; its owner clears it.
    void taskCountdownAcknowledged();

private:
    void onFocusChanged();
    void arm();
    void play();
    void raiseMainWindow();
    void updateForm();

    FocusStore& m_focus;
    Clock& m_clock;
    QPointer<Host> m_host;
    SoundPlayer* m_sounds;
    QString m_soundId;
    bool m_focusComplete = false;
    bool m_taskPending = false;
    bool m_acknowledging = false;
    Clock::TimerId m_repeat = Clock::NoTimer;
    Form m_form = Form::None;
    int m_shownMinutes = 0;
};

} // namespace mireva
