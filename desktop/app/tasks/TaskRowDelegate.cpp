/*
 * Draws and measures each row of the task list, choosing by the model's KindRole between an open
 * task, a completed task, the toggle for the completed section and the empty placeholder. Geometry
 * helpers derive every control's rectangle from the row rectangle, and paint and partAt both call
 * them, so clicks land where things are drawn. Row heights are cached per row in m_rowSizes, which
 * trackRows keeps in step with the model's insert, remove, move, change and reset signals. Wrapped
 * text heights have a separate cache, keyed by text hash, length, width and weight. The delegate
 * reads the view's shared ViewState (hovered index and part, armed and marked ids) and never
 * writes it.
 */
#include "TaskRowDelegate.h"

#include "Priority.h"
#include "TaskListModel.h"
#include "TaskTimerControl.h"
#include "core/Clock.h"
#include "ui/Appearance.h"
#include "ui/Theme.h"

#include <QPainter>
#include <QPainterPath>
#include <QStyle>

#include <algorithm>

namespace mireva {

namespace {
// Each card is inset by Gap at the top and bottom of its row, so neighbouring cards sit 2 * Gap =
// 8 px apart; measureRow adds the same 2 * Gap to every height.
constexpr int Gap = 4; // between rows
constexpr int PadX = 16;
constexpr int PadY = 13;
constexpr int CheckSize = 20;
constexpr int TextLeft = 48; // from the card's left edge
constexpr int DeleteSize = 28;
// The delete control grows to this width when armed; textRect reserves it for every open row, so
// arming a row never rewraps its text or changes its height.
constexpr int ArmedWidth = 78;
constexpr int DetailHeight = 24;
// The smallest card height, not counting the two gaps.
constexpr int MinRow = 50;

using Kind = TaskListModel::Kind;

Kind kindOf(const QModelIndex& index) {
    return static_cast<Kind>(index.data(TaskListModel::KindRole).toInt());
}

// Takes the font by value, so the caller's font is left untouched.
QFont sized(QFont f, qreal pt, QFont::Weight weight = QFont::Normal) {
    f.setPointSizeF(pt);
    f.setWeight(weight);
    return f;
}

// The width a details chip takes in its line, the gap after it included.
int chipAdvance(const QString& text, bool icon, const QFont& base) {
    // Must match paintChip: text advance + 14 padding + 14 for an icon + 6 gap. For example, 30 px
    // of text with an icon gives 64. If the two drift apart, the countdown's hit area moves away
    // from where its chip is drawn.
    return QFontMetrics(sized(base, 8.5, QFont::Medium)).horizontalAdvance(text) + 14 + (icon ? 14 : 0) + 6;
}

// Any other value, including an empty one, gets the down arrow.
QString priorityArrow(const QString& priority) {
    return priority == QLatin1String("high")     ? QStringLiteral("arrow-up")
           : priority == QLatin1String("medium") ? QStringLiteral("arrow-right")
                                                 : QStringLiteral("arrow-down");
}
} // namespace

TaskRowDelegate::TaskRowDelegate(Appearance& appearance, const ViewState& state, QObject* parent)
    : QStyledItemDelegate(parent)
    , m_appearance(appearance)
    , m_state(state) {}

// For the row (0,0,600,60), the card has top 4, width 598 and height 52: Gap off the top and
// bottom, and 2 px off the right.
QRect TaskRowDelegate::cardRect(const QRect& rowRect) const {
    return rowRect.adjusted(0, Gap, -2, -Gap);
}

// The check sits at a fixed offset from the card's top-left corner, so it stays at the top when
// the text wraps onto several lines.
QRect TaskRowDelegate::checkRect(const QRect& rowRect) const {
    const QRect card = cardRect(rowRect);
    return QRect(card.left() + PadX, card.top() + PadY, CheckSize, CheckSize);
}

// An empty rect, for anything but an unreceived open task, means partAt never reports Delete and
// paintOpen draws nothing there. The control is right-aligned 10 px inside the card, so arming
// widens it to the left.
QRect TaskRowDelegate::deleteRect(const QModelIndex& index, const QRect& rowRect) const {
    if (kindOf(index) != Kind::Open || index.data(TaskListModel::ReceivedRole).toBool())
        return {};
    const QRect card = cardRect(rowRect);
    const bool armed = index.data(TaskListModel::IdRole).toString() == m_state.armedId;
    const int w = armed ? ArmedWidth : DeleteSize;
    return QRect(card.right() - 10 - w, card.top() + PadY - 4, w, DeleteSize);
}

// Steps over the chips in the same order paintOpen draws them (priority badge, day, tags) to find
// where the countdown chip starts; the assignment chip comes after it and does not count.
int TaskRowDelegate::timerChipX(const QModelIndex& index, int x, const QFont& font) const {
    const PriorityLevel& level = priorityLevel(index.data(TaskListModel::PriorityRole).toString());
    if (level.badge)
        x += chipAdvance(level.label, true, font);
    const QString day = index.data(TaskListModel::DayRole).toString();
    if (!day.isEmpty())
        x += chipAdvance(day, true, font);
    for (const QString& tag : index.data(TaskListModel::TagsRole).toStringList())
        x += chipAdvance(QStringLiteral("#") + tag, false, font);
    return x;
}

// The font is needed because the wrapped text height sets the chip's top. That top is text top +
// height + 5, which equals paintOpen's text.bottom() + 6, because QRect::bottom() is top + height
// - 1.
QRect TaskRowDelegate::timerRect(const QModelIndex& index, const QRect& rowRect, const QFont& font) const {
    const QVariant countdown = index.data(TaskListModel::CountdownRole);
    if (kindOf(index) != Kind::Open || !countdown.isValid())
        return {};
    const QRect text = textRect(Kind::Open, rowRect);
    const bool medium = hasMediumText(Kind::Open, index);
    const int top = text.top() + textHeight(index.data().toString(), text.width(), medium, font) + 5;
    const QSize size = TaskTimerControl::chipSize(font, countdown.value<TaskCountdown>().duration);
    return QRect(QPoint(timerChipX(index, text.left(), font), top), size);
}

// Only high-priority open tasks use the medium weight; since weight changes the wrapping, it is
// part of the height cache key.
bool TaskRowDelegate::hasMediumText(Kind kind, const QModelIndex& index) const {
    return kind == Kind::Open && index.data(TaskListModel::PriorityRole).toString() == QLatin1String("high");
}

QFont TaskRowDelegate::textFont(bool medium, const QFont& base) const {
    return sized(base, 10.5, medium ? QFont::Medium : QFont::Normal);
}

// Changes the cache from a const method, so m_heights and m_heightsFont must be mutable. It
// measures with the same TextWrapAnywhere flag that the painters use, so the measured heights
// match the drawn text.
int TaskRowDelegate::textHeight(const QString& text, int width, bool medium, const QFont& base) const {
    // The view's font changes with the theme or the system; the heights measured before do not hold.
    if (base != m_heightsFont) {
        m_heights.clear();
        m_heightsFont = base;
    }
    const HeightKey key{qHash(text), text.size(), width, medium};
    if (const auto it = m_heights.constFind(key); it != m_heights.constEnd())
        return it.value();
    // Clears the cache once it exceeds 100000 entries, which keeps its memory bounded; entries are
    // then measured again as needed.
    if (m_heights.size() > 100000)
        m_heights.clear();
    const QFontMetrics fm(textFont(medium, base));
    // Widths below 40 are measured as 40, and the tall 100000 px box keeps long text from being
    // cut off.
    const int h = fm.boundingRect(QRect(0, 0, qMax(40, width), 100000), Qt::TextWrapAnywhere, text).height();
    m_heights.insert(key, h);
    return h;
}

// Height is 0; callers set it from textHeight. For a 600 px row, the open text runs from x 48 to
// 597 - 10 - 78 - 8 = 501 (width 453), and completed text runs to 597 - 16 = 581 (width 533).
QRect TaskRowDelegate::textRect(Kind kind, const QRect& rowRect) const {
    const QRect card = cardRect(rowRect);
    const int right = kind == Kind::Open ? card.right() - 10 - ArmedWidth - 8 : card.right() - PadX;
    return QRect(card.left() + TextLeft, card.top() + PadY, right - card.left() - TextLeft, 0);
}

// Drops the connections to the model tracked before, so its signals can no longer touch this
// cache.
void TaskRowDelegate::trackRows(const QAbstractItemModel* model) {
    if (m_tracked)
        disconnect(m_tracked, nullptr, this, nullptr);
    m_tracked = model;
    resetRowSizes();
    if (!model)
        return;
    using M = QAbstractItemModel;
    connect(model, &M::rowsInserted, this,
            [this](const QModelIndex&, int first, int last) { insertRowSizes(first, last); });
    connect(model, &M::rowsRemoved, this,
            [this](const QModelIndex&, int first, int last) { removeRowSizes(first, last); });
    connect(model, &M::rowsMoved, this,
            [this](const QModelIndex&, int first, int last, const QModelIndex&, int to) {
                moveRowSizes(first, last, to);
            });
    connect(model, &M::dataChanged, this, [this](const QModelIndex& topLeft, const QModelIndex& bottomRight) {
        forgetRowSizes(topLeft.row(), bottomRight.row());
    });
    // A reset or layout change can reorder or resize everything, so the cache is rebuilt at the
    // model's current row count.
    connect(model, &M::modelReset, this, &TaskRowDelegate::resetRowSizes);
    connect(model, &M::layoutChanged, this, &TaskRowDelegate::resetRowSizes);
    // Forgetting a destroyed model makes sizeHint stop matching it and measure rows directly.
    connect(model, &QObject::destroyed, this, [this] { m_tracked = nullptr; });
}

void TaskRowDelegate::resetRowSizes() {
    // An invalid QSize marks a row as not yet measured.
    m_rowSizes.assign(m_tracked ? m_tracked->rowCount() : 0, QSize());
}

// Clamps the range to the cache, so out-of-range signals do nothing.
void TaskRowDelegate::forgetRowSizes(int first, int last) {
    for (int r = qMax(0, first); r <= last && r < static_cast<int>(m_rowSizes.size()); ++r)
        m_rowSizes[r] = QSize();
}

// An insert beyond the end means the cache is out of step with the model, so it is rebuilt.
// Otherwise last - first + 1 unmeasured slots shift the later sizes down along with their rows.
void TaskRowDelegate::insertRowSizes(int first, int last) {
    if (first > static_cast<int>(m_rowSizes.size()))
        return resetRowSizes();
    m_rowSizes.insert(m_rowSizes.begin() + first, last - first + 1, QSize());
}

// Removing past the end means the cache is out of step, so it is rebuilt.
void TaskRowDelegate::removeRowSizes(int first, int last) {
    if (last >= static_cast<int>(m_rowSizes.size()))
        return resetRowSizes();
    m_rowSizes.erase(m_rowSizes.begin() + first, m_rowSizes.begin() + last + 1);
}

void TaskRowDelegate::moveRowSizes(int first, int last, int destination) {
    if (last >= static_cast<int>(m_rowSizes.size()) || destination > static_cast<int>(m_rowSizes.size()))
        return resetRowSizes();
    // destination counts rows before the move, as in beginMoveRows().
    const auto begin = m_rowSizes.begin();
    // Rows 0..7, moving 2..3 to 6: rotating [2,6) around 4 gives 0,1,4,5,2,3,6,7. Moving 4..5 to 1
    // instead rotates [1,6) around 4, giving 0,4,5,1,2,3,6,7.
    if (destination > last)
        std::rotate(begin + first, begin + last + 1, begin + destination);
    else
        std::rotate(begin + destination, begin + first, begin + last + 1);
}

QSize TaskRowDelegate::sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const {
    // The list also asks without a width, for its scroll step; that one row is measured
    // apart so the sizes of the layout's width stay.
    const int row = index.row();
    // Rows of another model, out-of-range rows and widthless queries bypass the cache entirely.
    if (index.model() != m_tracked || row < 0 || row >= static_cast<int>(m_rowSizes.size()) ||
        option.rect.width() <= 0)
        return measureRow(option, index);
    // Every row has the list's width; a new width or font changes every row's wrapping.
    if (option.rect.width() != m_rowSizesWidth || option.font != m_rowSizesFont) {
        // Keeps the count but marks every row unmeasured, so each is measured again lazily at the
        // new width or font.
        m_rowSizes.assign(m_rowSizes.size(), QSize());
        m_rowSizesWidth = option.rect.width();
        m_rowSizesFont = option.font;
    }
    QSize& size = m_rowSizes[row];
    if (!size.isValid())
        size = measureRow(option, index);
    return size;
}

QSize TaskRowDelegate::measureRow(const QStyleOptionViewItem& option, const QModelIndex& index) const {
    // Uses 600 px when the list asks without a width.
    const int width = option.rect.width() > 0 ? option.rect.width() : 600;
    const Kind kind = kindOf(index);
    switch (kind) {
    case Kind::Empty:
        return {width, 170};
    case Kind::CompletedToggle:
        return {width, 46};
    case Kind::Open:
    case Kind::Completed:
        break;
    }
    const QRect text = textRect(kind, QRect(0, 0, width, 0));
    int h = PadY + qMax(CheckSize, textHeight(index.data().toString(), text.width(),
                                              hasMediumText(kind, index), option.font));
    // Completed rows show a details line only for a due date, matching what paintCompleted draws.
    const bool details = kind == Kind::Open ? index.data(TaskListModel::HasDetailsRole).toBool()
                                            : !index.data(TaskListModel::DueDateRole).toString().isEmpty();
    if (details)
        h += DetailHeight + 2;
    h += PadY;
    return {width, qMax(MinRow, h) + 2 * Gap};
}

// Tests run in order: check, delete, countdown chip, then body, so the check's 6 px margin wins
// where it overlaps other controls.
TaskRowDelegate::Part TaskRowDelegate::partAt(const QModelIndex& index, const QRect& rect,
                                              const QPoint& pos) const {
    switch (kindOf(index)) {
    case Kind::Empty:
        return Part::None;
    case Kind::CompletedToggle:
        return cardRect(rect).contains(pos) ? Part::Toggle : Part::None;
    case Kind::Open:
    case Kind::Completed:
        break;
    }
    if (!cardRect(rect).contains(pos))
        return Part::None;
    // Grows the 20 px check into a 32 px target.
    if (checkRect(rect).adjusted(-6, -6, 6, 6).contains(pos))
        return Part::Check;
    if (deleteRect(index, rect).contains(pos))
        return Part::Delete;
    // A finished countdown's chip has no action of its own: the press selects the row.
    if (m_clock && timerRect(index, rect, m_heightsFont).contains(pos) &&
        !index.data(TaskListModel::CountdownRole).value<TaskCountdown>().isFinished(m_clock->nowMs()))
        return Part::Timer;
    return Part::Body;
}

void TaskRowDelegate::paint(QPainter* p, const QStyleOptionViewItem& option, const QModelIndex& index) const {
    // The save and restore let each row painter change pen, brush, font and opacity without any of
    // it reaching the next row.
    p->save();
    p->setRenderHint(QPainter::Antialiasing);
    switch (kindOf(index)) {
    case Kind::Open:
        paintOpen(p, option, index);
        break;
    case Kind::Completed:
        paintCompleted(p, option, index);
        break;
    case Kind::CompletedToggle:
        paintToggle(p, option, index);
        break;
    case Kind::Empty:
        paintEmpty(p, option, index);
        break;
    }
    const Palette& pal = m_appearance.palette();
    const QRectF card = QRectF(cardRect(option.rect)).adjusted(0.5, 0.5, -0.5, -0.5);
    // Drawn after the row itself so the tint lies over it; requiring a non-empty marked id means
    // nothing is tinted while no task is marked.
    if (!m_state.markedId.isEmpty() && index.data(TaskListModel::IdRole).toString() == m_state.markedId) {
        QColor tint = pal.accent;
        tint.setAlphaF(0.12);
        QPainterPath path;
        path.addRoundedRect(card, 12, 12);
        p->fillPath(path, tint);
    }
    // The empty placeholder never shows a focus ring.
    if (option.state.testFlag(QStyle::State_HasFocus) && kindOf(index) != Kind::Empty)
        theme::paintFocusRing(*p, card, 12, pal);
    p->restore();
}

// Returns the width plus a 6 px gap, which is what chipAdvance computes for the same text and
// icon.
int TaskRowDelegate::paintChip(QPainter* p, int x, int y, const QString& text, const QColor& fg,
                               const QColor& bg, const QString& icon) const {
    const QFont f = sized(p->font(), 8.5, QFont::Medium);
    const QFontMetrics fm(f);
    const int iconW = icon.isEmpty() ? 0 : 14;
    const int w = fm.horizontalAdvance(text) + 14 + iconW;
    const QRectF chip(x, y, w, 20);
    QPainterPath path;
    path.addRoundedRect(chip, 6, 6);
    p->fillPath(path, bg);
    if (!icon.isEmpty())
        p->drawPixmap(QPointF(x + 6, y + 4), theme::icon(icon, fg, 12, p->device()->devicePixelRatioF()));
    p->setFont(f);
    p->setPen(fg);
    p->drawText(chip.adjusted(7 + iconW, 0, -7, 0), Qt::AlignVCenter | Qt::AlignLeft, text);
    return w + 6;
}

void TaskRowDelegate::paintOpen(QPainter* p, const QStyleOptionViewItem& option,
                                const QModelIndex& index) const {
    const Palette& pal = m_appearance.palette();
    const QRect card = cardRect(option.rect);
    const QString priority = index.data(TaskListModel::PriorityRole).toString();
    const bool received = index.data(TaskListModel::ReceivedRole).toBool();
    // A received task is never drawn as selected.
    const bool selected = index.data(TaskListModel::SelectedRole).toBool() && !received;
    const bool hovered = m_state.hovered == index;
    const QColor bar = priorityBarColor(priority);

    QPainterPath path;
    path.addRoundedRect(QRectF(card).adjusted(0.5, 0.5, -0.5, -0.5), 12, 12);
    // Selected outranks hovered for the fill; the border is the accent when selected, else the
    // priority colour (alpha 90, or 150 when hovered), else the plain border.
    p->fillPath(path, selected ? pal.accentSoft : (hovered ? pal.cardHover : pal.card));
    QColor border = pal.border;
    if (selected)
        border = pal.accent;
    else if (bar.isValid())
        border = QColor(bar.red(), bar.green(), bar.blue(), hovered ? 150 : 90);
    p->setPen(QPen(border, selected ? 1.5 : 1));
    p->drawPath(path);
    if (bar.isValid()) {
        p->save();
        // Clipping to the rounded path makes the 4 px priority bar follow the card's left corners.
        p->setClipPath(path);
        p->fillRect(QRect(card.left(), card.top(), 4, card.height()), bar);
        p->restore();
    }

    // The completion button.
    const QRect check = checkRect(option.rect);
    const bool checkHover = hovered && m_state.hoveredPart == Part::Check;
    // When hovered, the check shows an accent ring with a tick; otherwise it shows a
    // priority-coloured or faint ring.
    p->setPen(QPen(checkHover ? pal.accent : (bar.isValid() ? bar : pal.textFaint), 1.8));
    p->setBrush(checkHover ? pal.accentSoft : Qt::transparent);
    p->drawEllipse(QRectF(check).adjusted(1, 1, -1, -1));
    if (checkHover)
        p->drawPixmap(check.adjusted(3, 3, -3, -3).topLeft(),
                      theme::icon(QStringLiteral("check"), pal.accent, 14, p->device()->devicePixelRatioF()));

    // The text.
    QRect text = textRect(Kind::Open, option.rect);
    const bool medium = hasMediumText(Kind::Open, index);
    const QFont tf = textFont(medium, option.font);
    // Measured from option.font, like measureRow, so this height comes from the same cache entry
    // that sized the row.
    text.setHeight(textHeight(index.data().toString(), text.width(), medium, option.font));
    p->setFont(tf);
    p->setPen(pal.text);
    p->drawText(text, Qt::TextWrapAnywhere, index.data().toString());

    // The details line.
    if (index.data(TaskListModel::HasDetailsRole).toBool()) {
        int x = text.left();
        // 6 px below the text; timerRect computes the same y, so the countdown's hit area lines up
        // with its chip.
        const int y = text.bottom() + 6;
        const PriorityLevel& level = priorityLevel(priority);
        if (level.badge) {
            const QColor fg = priorityTextColor(priority, pal.dark);
            const QColor bg(fg.red(), fg.green(), fg.blue(), pal.dark ? 45 : 24);
            x += paintChip(p, x, y, level.label, fg, bg, priorityArrow(priority));
        }
        const QString day = index.data(TaskListModel::DayRole).toString();
        if (!day.isEmpty())
            x += paintChip(p, x, y, day, pal.textMuted, pal.surface, QStringLiteral("calendar"));
        for (const QString& tag : index.data(TaskListModel::TagsRole).toStringList())
            x += paintChip(p, x, y, QStringLiteral("#") + tag, pal.accent, pal.accentSoft);
        const QVariant timer = index.data(TaskListModel::CountdownRole);
        if (timer.isValid()) {
            const auto countdown = timer.value<TaskCountdown>();
            // With no clock, the countdown chip is drawn as at time 0.
            const qint64 now = m_clock ? m_clock->nowMs() : 0;
            const QRect chip(QPoint(x, y), TaskTimerControl::chipSize(option.font, countdown.duration));
            const TaskTimerControl::ChipState state = TaskTimerControl::chipState(countdown, now);
            TaskTimerControl::paintChip(p, chip, option.font, state,
                                        TaskCountdown::clockText(countdown.secondsLeft(now)),
                                        TaskTimerControl::chipIconOpacity(state, now));
            // Advances x so the assignment chip follows the countdown.
            x += chip.width() + 6;
        }
        const QString assignment = index.data(TaskListModel::AssignmentRole).toString();
        if (!assignment.isEmpty())
            x += paintChip(p, x, y, assignment, QColor("#7c3aed"), QColor(124, 58, 237, pal.dark ? 50 : 26),
                           QStringLiteral("user"));
    }

    // The delete control: faint until the row is hovered; armed it asks for confirmation.
    const QRect del = deleteRect(index, option.rect);
    if (!del.isEmpty()) {
        const bool armed = index.data(TaskListModel::IdRole).toString() == m_state.armedId;
        const bool delHover = hovered && m_state.hoveredPart == Part::Delete;
        // Armed, the control is a filled danger button with a text label. Otherwise it is a trash
        // icon, shown at alpha 70 until the row is hovered.
        if (armed) {
            QPainterPath button;
            button.addRoundedRect(QRectF(del), 8, 8);
            p->fillPath(button, delHover ? pal.danger.darker(110) : pal.danger);
            p->setFont(sized(option.font, 9, QFont::DemiBold));
            p->setPen(Qt::white);
            p->drawText(del, Qt::AlignCenter, QStringLiteral("确认删除"));
        } else {
            if (delHover) {
                QPainterPath button;
                button.addRoundedRect(QRectF(del), 8, 8);
                p->fillPath(button, pal.dangerSoft);
            }
            QColor c = delHover ? pal.danger : pal.textMuted;
            if (!hovered)
                c.setAlpha(70);
            p->drawPixmap(del.center() - QPoint(8, 8),
                          theme::icon(QStringLiteral("trash"), c, 16, p->device()->devicePixelRatioF()));
        }
    }
}

void TaskRowDelegate::paintCompleted(QPainter* p, const QStyleOptionViewItem& option,
                                     const QModelIndex& index) const {
    const Palette& pal = m_appearance.palette();
    const QRect card = cardRect(option.rect);
    const bool hovered = m_state.hovered == index;
    // This opacity lasts until paint's restore, so the marked tint and the focus ring on completed
    // rows are drawn at 0.7 too.
    p->setOpacity(0.7);
    QPainterPath path;
    path.addRoundedRect(QRectF(card).adjusted(0.5, 0.5, -0.5, -0.5), 12, 12);
    p->fillPath(path, hovered ? pal.cardHover : pal.surface);
    const QRect check = checkRect(option.rect);
    QPainterPath box;
    // A filled, rounded square marks the task done, unlike the open row's empty circle.
    box.addRoundedRect(QRectF(check), 6, 6);
    p->fillPath(box, pal.success);
    p->drawPixmap(check.adjusted(3, 3, -3, -3).topLeft(),
                  theme::icon(QStringLiteral("check"), Qt::white, 14, p->device()->devicePixelRatioF()));
    QRect text = textRect(Kind::Completed, option.rect);
    // Never medium weight, matching hasMediumText for completed rows, so the cached heights agree.
    QFont f = textFont(false, option.font);
    f.setStrikeOut(true);
    text.setHeight(textHeight(index.data().toString(), text.width(), false, option.font));
    p->setFont(f);
    p->setPen(pal.textMuted);
    p->drawText(text, Qt::TextWrapAnywhere, index.data().toString());
    const QString due = index.data(TaskListModel::DueDateRole).toString();
    if (!due.isEmpty()) {
        p->setFont(sized(option.font, 8.5));
        p->setPen(pal.textFaint);
        p->drawText(QRect(text.left(), text.bottom() + 6, text.width(), 20), Qt::AlignVCenter,
                    QStringLiteral("日期: ") + due);
    }
}

void TaskRowDelegate::paintToggle(QPainter* p, const QStyleOptionViewItem& option,
                                  const QModelIndex& index) const {
    const Palette& pal = m_appearance.palette();
    const QRect card = cardRect(option.rect);
    const bool hovered = m_state.hovered == index;
    // The toggle row has no card; a background appears only while it is hovered.
    if (hovered) {
        QPainterPath path;
        path.addRoundedRect(QRectF(card), 10, 10);
        p->fillPath(path, pal.cardHover);
    }
    // ExpandedRole picks the chevron: down when the completed section is open, right when it is
    // closed.
    const bool open = index.data(TaskListModel::ExpandedRole).toBool();
    p->drawPixmap(QPoint(card.left() + 10, card.center().y() - 8),
                  theme::icon(open ? QStringLiteral("chevron-down") : QStringLiteral("chevron-right"),
                              pal.textMuted, 16, p->device()->devicePixelRatioF()));
    p->setFont(sized(option.font, 9.5, QFont::DemiBold));
    p->setPen(pal.textMuted);
    p->drawText(card.adjusted(34, 0, 0, 0), Qt::AlignVCenter | Qt::AlignLeft, index.data().toString());
}

void TaskRowDelegate::paintEmpty(QPainter* p, const QStyleOptionViewItem& option,
                                 const QModelIndex& index) const {
    const Palette& pal = m_appearance.palette();
    const QRect card = cardRect(option.rect);
    QPainterPath path;
    path.addRoundedRect(QRectF(card).adjusted(0.5, 0.5, -0.5, -0.5), 14, 14);
    QPen dashed(pal.border, 1.2, Qt::DashLine);
    p->setPen(dashed);
    p->drawPath(path);
    // Circle centre at 48 px, title at 84 and hint at 114 from the card's top; all of it fits in
    // the 170 px row, whose card is 162 px high.
    const QPointF center(card.center().x(), card.top() + 48);
    p->setPen(Qt::NoPen);
    p->setBrush(pal.accentSoft);
    p->drawEllipse(center, 24, 24);
    p->drawPixmap(QPointF(center.x() - 12, center.y() - 12),
                  theme::icon(QStringLiteral("check"), pal.accent, 24, p->device()->devicePixelRatioF()));
    p->setFont(sized(option.font, 11.5, QFont::DemiBold));
    p->setPen(pal.text);
    p->drawText(QRect(card.left(), card.top() + 84, card.width(), 28), Qt::AlignCenter,
                index.data().toString());
    p->setFont(sized(option.font, 9.5));
    p->setPen(pal.textMuted);
    p->drawText(QRect(card.left(), card.top() + 114, card.width(), 24), Qt::AlignCenter,
                QStringLiteral("在上方输入框创建新的待办事项"));
}

} // namespace mireva
