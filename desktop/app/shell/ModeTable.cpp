/*
 * Builds the main window's mode table: four entries, each with a key, icon name, label, tooltip, a
 * Ctrl+digit key and a factory that makes the mode's page over the WindowContext's stores. Each
 * factory captures context, session and appearance by reference, so those objects must still exist
 * whenever createPage is called, which may be long after this function returns.
 */
#include "ModeTable.h"

#include "WindowContext.h"
#include "calendar/CalendarView.h"
#include "calendar/HolidaySchedule.h"
#include "core/AppStore.h"
#include "focus/FocusView.h"
#include "notes/NotesView.h"
#include "sound/SoundPlayer.h"
#include "tasks/TaskListView.h"
#include "tasks/TasksPage.h"

namespace mireva {

QList<Mode> mainWindowModes(WindowContext& context, Session& session, Appearance& appearance) {
    const auto tasks = [&context, &session, &appearance](QWidget* parent) {
        auto* page =
            new TasksPage(context.todos(), session, context.settings(), context.today(), context.clock(),
                          context.host(), appearance, context.app(), context.service(), parent);
        // The task list gets a sound hook only when the context has a sound player; otherwise it
        // is left without one.
        if (SoundPlayer* sounds = context.sounds())
            page->taskList()->setSoundPlayer([sounds](const QString& id) { sounds->play(id); });
        page->taskList()->setTeam(&context.team());
        // The page is the connection's context object, so the link to the profile's team tab goes
        // away with the page.
        QObject::connect(page, &TasksPage::addMemberRequested, page,
                         [&context] { context.app().openProfileWithTab(QStringLiteral("team")); });
        return page;
    };
    const auto calendar = [&context, &session, &appearance](QWidget* parent) {
        // The holiday schedule is loaded again, from the shipped and override directories, each
        // time a calendar page is built.
        return new CalendarView(
            context.todos(), session, context.today(), context.clock(), appearance,
            HolidaySchedule::load(HolidaySchedule::shippedDir(), HolidaySchedule::overrideDir()), parent);
    };
    const auto focus = [&context, &session, &appearance](QWidget* parent) {
        return new FocusView(context.focus(), session, context.clock(), appearance, parent);
    };
    const auto notes = [&context, &session, &appearance](QWidget* parent) {
        return new NotesView(context.notes(), session, context.clock(), appearance, parent);
    };
    return {
        {QStringLiteral("todo"), QStringLiteral("todo"), QStringLiteral("待办"),
         QStringLiteral("管理你的待办事项"), Qt::Key_1, tasks},
        {QStringLiteral("calendar"), QStringLiteral("calendar"), QStringLiteral("日历"),
         QStringLiteral("按月查看所有事务"), Qt::Key_2, calendar},
        {QStringLiteral("note"), QStringLiteral("note"), QStringLiteral("便签"),
         QStringLiteral("快速记录灵感"), Qt::Key_3, notes},
        {QStringLiteral("focus"), QStringLiteral("focus"), QStringLiteral("专注"),
         QStringLiteral("番茄钟专注计时"), Qt::Key_4, focus},
    };
}

} // namespace mireva
