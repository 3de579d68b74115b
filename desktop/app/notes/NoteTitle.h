#pragma once

#include <QString>

#include <optional>

namespace mireva {

namespace notetitle {

inline QString newNoteTitle() {
    return QStringLiteral("新建便签");
}
inline QString untitledTitle() {
    return QStringLiteral("无标题");
}

// The title a body gives: its plain text without surrounding white space, cut before the
// first line end and then to 20 UTF-16 code units (one fewer when the cut would split a
// surrogate pair).
QString automatic(const QString& plainText);

// Whether the body may still set the title: the title is empty, "新建便签" or "无标题".
bool isReplaceable(const QString& title);

// The title after an edit of the body: the automatic title while the current one is
// replaceable and the body is not blank; otherwise none (the title stays).
std::optional<QString> afterBodyEdit(const QString& currentTitle, const QString& plainText);

} // namespace notetitle
} // namespace mireva
