#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QJsonValue>
#include <QList>

#include <optional>

namespace mireva::json {

// An array member found by scanning JSON text without parsing it: text.<outer>.<member>.
struct CutArray {
    QByteArray rest;                // the text without that member
    QList<QByteArrayView> elements; // the array's elements as written (views into the scanned text)
};

// Finds the array at text.<outer>.<member> (an object in an object) and cuts it out, so
// a large list can be compared element by element with what is held, and only the rest
// parsed. Keys are matched as written. None when the text is not shaped so: no such
// member, a value that is not an array, the member twice, or text that is not well formed
// where it was scanned. The caller then parses the whole text; the rest is still to be
// validated by parsing it.
std::optional<CutArray> cutMemberArray(const QByteArray& text, QByteArrayView outer, QByteArrayView member);

// A member's value found the same way, whatever its kind.
struct CutValue {
    QByteArray rest;      // the text without that member
    QByteArrayView value; // the value as written (a view into the scanned text)
};

// Like cutMemberArray(), for a value of any kind, so a large member can be compared as text with
// what is held. Only the value's brackets and strings are checked: it is well formed when it
// equals a text known to be.
std::optional<CutValue> cutMemberValue(const QByteArray& text, QByteArrayView outer, QByteArrayView member);

// The value of a member of an object's text, as written, found by scanning without parsing:
// text.<member>. The last of repeated members, as a parse keeps it. None when the object has
// no such member or the text is not an object as far as scanned; keys are matched as written.
std::optional<QByteArrayView> memberText(QByteArrayView objectText, QByteArrayView member);

// The value a member's text (as memberText() finds it) stands for.
QJsonValue valueOf(QByteArrayView written);

// A string member's text; none when the member is absent or not a string. A string written
// without escapes is read directly, without building a value.
std::optional<QString> memberString(QByteArrayView objectText, QByteArrayView member);

// The same member as a value (undefined when absent). Plain strings, numbers and the literals
// are read directly; arrays, objects and strings with escapes through the parser.
QJsonValue memberValue(QByteArrayView objectText, QByteArrayView member);

} // namespace mireva::json
