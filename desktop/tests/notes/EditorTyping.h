#pragma once

#include <QCoreApplication>
#include <QKeyEvent>
#include <QString>
#include <QTest>
#include <QWidget>

namespace mireva::test {

// Types into a widget key by key, as a keyboard would (QTest::keyClicks only knows Latin-1).
// A few symbols stand for keys: ⏎ Enter, ↲ Shift+Enter, ⌫ Backspace, ↶ Ctrl+Z, ↷ Ctrl+Shift+Z.
inline void typeKeys(QWidget* widget, const QString& keys) {
    for (const QChar c : keys) {
        switch (c.unicode()) {
        case u'⏎':
            QTest::keyClick(widget, Qt::Key_Return);
            break;
        case u'↲':
            QTest::keyClick(widget, Qt::Key_Return, Qt::ShiftModifier);
            break;
        case u'⌫':
            QTest::keyClick(widget, Qt::Key_Backspace);
            break;
        case u'↶':
            QTest::keyClick(widget, Qt::Key_Z, Qt::ControlModifier);
            break;
        case u'↷':
            QTest::keyClick(widget, Qt::Key_Z, Qt::ControlModifier | Qt::ShiftModifier);
            break;
        default: {
            const int key = c.unicode() < 0x80 ? QChar(c).toUpper().unicode() : 0;
            QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier, QString(c));
            QCoreApplication::sendEvent(widget, &press);
            QKeyEvent release(QEvent::KeyRelease, key, Qt::NoModifier, QString(c));
            QCoreApplication::sendEvent(widget, &release);
        }
        }
    }
}

} // namespace mireva::test
