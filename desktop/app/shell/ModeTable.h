#pragma once

#include <QList>
#include <QString>

#include <functional>

class QWidget;

namespace mireva {

class Appearance;
class ModePage;
class Session;
class WindowContext;

// One mode of the main window: its sidebar entry, its Ctrl+digit shortcut and its page. The
// table of modes is the one place a subsystem's page joins the main window.
struct Mode {
    QString key;     // the AppStore's currentMode: "todo", "calendar", "note", "focus"
    QString icon;    // a line icon under :/mireva/icons/ui/
    QString label;   // under the icon
    QString toolTip; // beside the entry
    int shortcut;    // the Qt::Key pressed with Ctrl
    std::function<ModePage*(QWidget* parent)> createPage;
};

// The modes of the main window, in the sidebar's order. The pages are made over the
// window's stores; context, session and appearance outlive them.
QList<Mode> mainWindowModes(WindowContext& context, Session& session, Appearance& appearance);

} // namespace mireva
