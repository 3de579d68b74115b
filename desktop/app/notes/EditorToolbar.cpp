#include "notes/EditorToolbar.h"

#include <QAction>
#include <QFrame>
#include <QHBoxLayout>
#include <QToolButton>

namespace mireva {

namespace {

using Command = RichTextEditor::Command;

struct ButtonSpec {
    Command command;
    const char* glyph; // stands in for an icon until the shared icon set is available
};

const std::initializer_list<std::initializer_list<ButtonSpec>> groups = {
    {{Command::Bold, "B"}, {Command::Italic, "I"}, {Command::Strike, "S"}, {Command::CodeBlock, "</>"}},
    {{Command::Heading1, "H1"}, {Command::Heading2, "H2"}},
    {{Command::BulletList, "•"}, {Command::OrderedList, "1."}, {Command::Quote, "❝"}},
    {{Command::Undo, "↶"}, {Command::Redo, "↷"}},
};

} // namespace

EditorToolbar::EditorToolbar(RichTextEditor* editor, Size size, QWidget* parent)
    : QWidget(parent) {
    setAccessibleName(QStringLiteral("格式工具栏"));
    const int side = size == Size::Compact ? 22 : 30;
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(size == Size::Compact ? 1 : 2);
    bool first = true;
    for (const auto& group : groups) {
        if (!first) {
            auto* separator = new QFrame(this);
            separator->setFrameShape(QFrame::VLine);
            separator->setFixedHeight(side * 2 / 3);
            row->addWidget(separator);
        }
        first = false;
        for (const ButtonSpec& entry : group) {
            QAction* action = editor->action(entry.command);
            auto* button = new QToolButton(this);
            button->setText(QString::fromUtf8(entry.glyph));
            button->setCheckable(action->isCheckable());
            const auto follow = [button, action] {
                button->setChecked(action->isChecked());
                button->setEnabled(action->isEnabled());
            };
            connect(action, &QAction::changed, button, follow);
            connect(button, &QToolButton::clicked, action, [action, follow] {
                action->trigger();
                follow(); // also when the command changed nothing
            });
            follow();
            button->setToolTip(toolTipFor(action));
            button->setAccessibleName(action->text());
            button->setObjectName(QStringLiteral("editorToolbar_%1").arg(int(entry.command)));
            // The editor keeps the focus and its selection.
            button->setFocusPolicy(Qt::NoFocus);
            button->setAutoRaise(true);
            button->setFixedSize(side, side);
            if (size == Size::Compact) {
                QFont small = button->font();
                small.setPointSizeF(small.pointSizeF() * 0.85);
                button->setFont(small);
            }
            row->addWidget(button);
        }
    }
    row->addStretch();
    setStyleSheet(
        QStringLiteral("QToolButton:checked { background: #dbeafe; color: #2563eb; border-radius: 4px; }"));
}

QToolButton* EditorToolbar::button(RichTextEditor::Command command) const {
    return findChild<QToolButton*>(QStringLiteral("editorToolbar_%1").arg(int(command)));
}

QString EditorToolbar::toolTipFor(const QAction* action) {
    return QStringLiteral("%1 (%2)").arg(action->text(),
                                         action->shortcut().toString(QKeySequence::PortableText));
}

} // namespace mireva
