#pragma once

#include "tasks/Todo.h"

#include <QJsonObject>
#include <QList>
#include <QStringList>

namespace mireva::test {

// Tasks are written as "id:priority:createdAt[:due][:done][:assigner]"; the text is
// "task " and the id, a priority "none" or empty is left out.
inline Todo task(const QString& spec) {
    const QStringList f = spec.split(':');
    QJsonObject o{{"id", f.value(0)},
                  {"text", "task " + f.value(0)},
                  {"completed", f.value(4) == "done"},
                  {"createdAt", f.value(2).toLongLong()}};
    if (!f.value(1).isEmpty() && f.value(1) != "none")
        o.insert("priority", f.value(1));
    if (!f.value(3).isEmpty())
        o.insert("dueDate", f.value(3));
    if (!f.value(5).isEmpty())
        o.insert("assigner_id", f.value(5).toInt());
    return Todo(o);
}

inline QList<Todo> tasks(const QStringList& specs) {
    QList<Todo> list;
    for (const QString& s : specs)
        list << task(s);
    return list;
}

} // namespace mireva::test
