#pragma once

#include "notes/RichTextEditor.h"

#include <QWidget>

class QToolButton;

namespace mireva {

// The row of formatting buttons over a RichTextEditor: bold, italic, strike-through, code
// block | heading 1, heading 2 | bullet list, ordered list, quote | undo, redo. Each button
// runs its editor command without taking the focus from the editor, is checked while its
// mark or block is active at the selection, and says its label and shortcut in its tooltip;
// undo and redo are disabled while there is nothing to undo or redo. The compact form is
// the same row in a smaller size. Its look is kept plain until the shared theme takes it over.
class EditorToolbar : public QWidget {
    Q_OBJECT
public:
    enum class Size { Regular, Compact };

    // editor outlives the toolbar.
    explicit EditorToolbar(RichTextEditor* editor, Size size = Size::Regular, QWidget* parent = nullptr);

    QToolButton* button(RichTextEditor::Command command) const;
    // "加粗 (Ctrl+B)": the label, a space and the shortcut in parentheses.
    static QString toolTipFor(const QAction* action);
};

} // namespace mireva
