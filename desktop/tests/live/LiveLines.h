#pragma once

#include <QByteArrayView>
#include <QStringList>
#include <QtGlobal>

namespace mireva {

// Records every line the live channel writes, as the console shows it, while it lives; the
// lines still reach the console.
class LiveLines {
public:
    LiveLines() { s_previous = qInstallMessageHandler(&LiveLines::record); }
    ~LiveLines() { qInstallMessageHandler(s_previous); }
    LiveLines(const LiveLines&) = delete;
    LiveLines& operator=(const LiveLines&) = delete;

    static QStringList& lines() { return s_lines; }
    static qsizetype count(const QString& text) { return s_lines.filter(text).size(); }

private:
    static void record(QtMsgType type, const QMessageLogContext& context, const QString& message) {
        if (context.category && QByteArrayView(context.category) == "mireva.live")
            s_lines << message;
        s_previous(type, context, message);
    }

    static inline QStringList s_lines;
    static inline QtMessageHandler s_previous = nullptr;
};

} // namespace mireva
