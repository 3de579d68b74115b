/*
 * Builds the header row: a stretching label that serves as drag handle, then tool buttons appended
 * by addControl. An event filter on the label turns a left press into dragRequested and swallows
 * it. refreshLook rebuilds icons and the stylesheet on theme changes, on each added control, and
 * when the handle is shown.
 */
#include "WidgetHeader.h"

#include "ui/Appearance.h"
#include "ui/Theme.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QToolButton>

namespace mireva {

WidgetHeader::WidgetHeader(Appearance& appearance, QWidget* parent)
    : QWidget(parent)
    , m_appearance(appearance) {
    setObjectName(QStringLiteral("widgetHeader"));
    setFixedHeight(height);
    m_row = new QHBoxLayout(this);
    m_row->setContentsMargins(12, 0, 6, 0);
    m_row->setSpacing(2);

    auto* handle = new QLabel(QStringLiteral("Mireva"), this);
    handle->setObjectName(QStringLiteral("widgetDragHandle"));
    handle->setAccessibleName(QStringLiteral("Mireva"));
    handle->setAccessibleDescription(QStringLiteral("按住拖动挂件"));
    handle->setCursor(Qt::SizeAllCursor);
    QFont f = handle->font();
    f.setBold(true);
    f.setPixelSize(14);
    handle->setFont(f);
    // Expanding with stretch 1 lets the handle take all the width the controls leave, so the whole
    // left of the row can be grabbed.
    handle->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    handle->installEventFilter(this);
    m_handle = handle;
    m_row->addWidget(handle, 1);
    connect(&appearance, &Appearance::changed, this, &WidgetHeader::refreshLook);
    refreshLook();
}

QToolButton* WidgetHeader::addControl(const QString& objectName, const QString& iconName,
                                      const QString& tip) {
    auto* b = new QToolButton(this);
    b->setObjectName(objectName);
    b->setToolTip(tip);
    b->setAccessibleName(tip);
    b->setFixedSize(30, 30);
    b->setIconSize(QSize(16, 16));
    b->setFocusPolicy(Qt::StrongFocus);
    b->setCursor(Qt::PointingHandCursor);
    m_row->addWidget(b);
    // The icon name is kept with its button so refreshLook can redraw it in new colours.
    m_controls.append({b, iconName});
    // Runs for each control, so a button added after construction gets its icon at once.
    refreshLook();
    return b;
}

void WidgetHeader::refreshLook() {
    const Palette& p = m_appearance.palette();
    const qreal dpr = devicePixelRatioF();
    for (const auto& [button, iconName] : std::as_const(m_controls))
        button->setIcon(theme::icon(iconName, button->isChecked() ? p.accent : p.textMuted, 16, dpr));
    setStyleSheet(QStringLiteral("QLabel#widgetDragHandle { color: %1; }"
                                 "QToolButton { border: none; border-radius: 8px; background: transparent; }"
                                 "QToolButton:hover { background: %2; }"
                                 "QToolButton:checked { background: %3; }"
                                 "QToolButton:focus { border: %4px solid %5; }")
                      .arg(p.text.name(), p.cardHover.name(), p.accentSoft.name())
                      .arg(theme::FocusRingWidth)
                      .arg(theme::focusRingColor(p).name()));
}

bool WidgetHeader::eventFilter(QObject* watched, QEvent* event) {
    if (watched == m_handle && event->type() == QEvent::MouseButtonPress &&
        static_cast<QMouseEvent*>(event)->button() == Qt::LeftButton) {
        emit dragRequested();
        // Returning true keeps the press from the label itself.
        return true;
    }
    if (event->type() == QEvent::Show)
        refreshLook();
    return QWidget::eventFilter(watched, event);
}

} // namespace mireva
