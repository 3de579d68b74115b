#pragma once

class QAbstractButton;
class QWidget;

namespace mireva {

// Makes Enter and Return press the button while it has the keyboard focus, as Space does.
// Qt's buttons answer Space only (a push button also Enter, but only inside a QDialog).
void pressOnEnter(QAbstractButton* button);
// The same for every button of the window that holds page, now and later.
void pressFocusedButtonsOnEnter(QWidget* page);

} // namespace mireva
