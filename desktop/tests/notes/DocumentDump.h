#pragma once

#include <QDebug>
#include <QString>
#include <QTextBlock>
#include <QTextDocument>

namespace mireva::test {

// Every block with all its format properties and its text runs (adjacent runs of one format
// merged) as text, so two documents compare equal exactly when these dumps do.
inline QString properties(const QTextFormat& format) {
    QString out;
    QDebug debug(&out);
    debug.nospace();
    const auto props = format.properties();
    for (auto it = props.cbegin(); it != props.cend(); ++it)
        debug << Qt::hex << it.key() << Qt::dec << '=' << it.value() << ' ';
    return out;
}

inline QString dump(const QTextDocument& document) {
    QString out;
    for (QTextBlock block = document.begin(); block.isValid(); block = block.next()) {
        out += QLatin1String("block ") + properties(block.blockFormat()) + QLatin1String("| ") +
               properties(block.charFormat()) + u'\n';
        QString runText;
        QTextCharFormat runFormat;
        const auto flush = [&] {
            if (!runText.isEmpty())
                out +=
                    QLatin1String("  run ") + properties(runFormat) + QLatin1String("| ") + runText + u'\n';
            runText.clear();
        };
        for (auto it = block.begin(); !it.atEnd(); ++it) {
            const QTextFragment fragment = it.fragment();
            if (fragment.charFormat() != runFormat)
                flush();
            runFormat = fragment.charFormat();
            runText += fragment.text();
        }
        flush();
    }
    return out;
}

} // namespace mireva::test
