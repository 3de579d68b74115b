#pragma once

#include <QWidget>

namespace mireva {

// The view of one mode of the main window (tasks, calendar, notes, focus), as the shell's
// content stack holds it.
class ModePage : public QWidget {
    Q_OBJECT
public:
    using QWidget::QWidget;

    // Ctrl+N: starts a new item of the page's kind (focuses the task entry, adds a note).
    // False when the page has nothing to add.
    virtual bool focusNewItem() { return false; }
};

} // namespace mireva
