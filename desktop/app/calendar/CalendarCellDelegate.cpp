#include "CalendarCellDelegate.h"

#include "CalendarModel.h"
#include "tasks/Priority.h"
#include "ui/Appearance.h"

#include <QPainter>
#include <QPainterPath>

namespace mireva {

namespace {

constexpr int Margin = 3;      // around the card: half the gap between two cells
constexpr int Pad = 6;         // inside the card
constexpr int HeadHeight = 30; // the day number's line
constexpr int Radius = 10;

QFont sized(QFont f, qreal pt, QFont::Weight weight = QFont::Normal) {
    f.setPointSizeF(pt);
    f.setWeight(weight);
    return f;
}

QColor withAlpha(QColor c, int alpha) {
    c.setAlpha(alpha);
    return c;
}

} // namespace

CalendarCellDelegate::CalendarCellDelegate(Appearance& appearance, const QHash<QDate, int>& chipScroll,
                                           QObject* parent)
    : QStyledItemDelegate(parent)
    , m_appearance(appearance)
    , m_chipScroll(chipScroll) {}

QRect CalendarCellDelegate::cardRect(const QRect& cellRect) const {
    return cellRect.adjusted(Margin, Margin, -Margin, -Margin);
}

QRect CalendarCellDelegate::chipArea(const QRect& cellRect) const {
    const QRect card = cardRect(cellRect);
    return QRect(card.left() + Pad, card.top() + Pad + HeadHeight, card.width() - 2 * Pad,
                 qMax(0, card.height() - 2 * Pad - HeadHeight));
}

int CalendarCellDelegate::scrollOf(const QModelIndex& index) const {
    return m_chipScroll.value(index.data(CalendarModel::DateRole).toDate(), 0);
}

int CalendarCellDelegate::overflow(const QRect& cellRect, const QModelIndex& index) const {
    const int count = index.data(CalendarModel::TaskCountRole).toInt();
    const int needed = count * ChipHeight + qMax(0, count - 1) * ChipGap;
    return qMax(0, needed - chipArea(cellRect).height());
}

QRect CalendarCellDelegate::chipRect(const QRect& cellRect, const QModelIndex& index, int chip) const {
    const QRect area = chipArea(cellRect);
    return QRect(area.left(), area.top() + chip * (ChipHeight + ChipGap) - scrollOf(index), area.width(),
                 ChipHeight);
}

int CalendarCellDelegate::chipAt(const QRect& cellRect, const QModelIndex& index, const QPoint& pos) const {
    const QRect area = chipArea(cellRect);
    if (!area.contains(pos))
        return -1;
    const int count = index.data(CalendarModel::TaskCountRole).toInt();
    const int y = pos.y() - area.top() + scrollOf(index);
    const int chip = y / (ChipHeight + ChipGap);
    if (chip >= count || y % (ChipHeight + ChipGap) >= ChipHeight)
        return -1;
    return chip;
}

QSize CalendarCellDelegate::sizeHint(const QStyleOptionViewItem&, const QModelIndex&) const {
    // The view stretches its rows and columns over its whole area.
    return {64, 64};
}

void CalendarCellDelegate::paint(QPainter* p, const QStyleOptionViewItem& option,
                                 const QModelIndex& index) const {
    const Palette& pal = m_appearance.palette();
    const bool dark = pal.dark;
    const bool inMonth = index.data(CalendarModel::InMonthRole).toBool();
    const bool today = index.data(CalendarModel::TodayRole).toBool();
    const bool focused = option.state.testFlag(QStyle::State_HasFocus);
    const bool hovered = option.state.testFlag(QStyle::State_MouseOver);
    const QRect card = cardRect(option.rect);

    p->save();
    p->setRenderHint(QPainter::Antialiasing);

    // The card.
    QPainterPath cardPath;
    cardPath.addRoundedRect(QRectF(card).adjusted(0.5, 0.5, -0.5, -0.5), Radius, Radius);
    p->fillPath(cardPath, inMonth ? pal.card : (dark ? pal.surface : QColor("#f3f5f8")));
    p->setPen(QPen(hovered ? withAlpha(pal.accent, 140) : pal.border, 1));
    p->drawPath(cardPath);

    // The day number in its square; today's filled and a little larger.
    const QFont base = option.font;
    const QSize square = today ? QSize(30, 26) : QSize(26, 22);
    const QRect numberRect(card.left() + Pad, card.top() + Pad + (26 - square.height()) / 2, square.width(),
                           square.height());
    if (today) {
        QPainterPath s;
        s.addRoundedRect(QRectF(numberRect), 7, 7);
        p->fillPath(s, pal.accent);
    }
    p->setFont(sized(base, today ? 11 : 10, today || inMonth ? QFont::DemiBold : QFont::Normal));
    p->setPen(today ? pal.accentText : (inMonth ? pal.text : pal.textFaint));
    p->drawText(numberRect, Qt::AlignCenter, index.data(Qt::DisplayRole).toString());

    // The 休/班 mark in the top right corner.
    const QString holiday = index.data(CalendarModel::HolidayRole).toString();
    int noteRight = card.right() - Pad;
    if (!holiday.isEmpty()) {
        const bool off = holiday == QStringLiteral("休");
        const QRect badge(card.right() - Pad - 18, card.top() + Pad + 2, 18, 18);
        QPainterPath b;
        b.addRoundedRect(QRectF(badge), 5, 5);
        const QColor tone = off ? pal.danger : pal.textMuted;
        p->fillPath(b, withAlpha(tone, dark ? 60 : 30));
        p->setFont(sized(base, 7.5, QFont::DemiBold));
        p->setPen(inMonth ? tone : withAlpha(tone, 150));
        p->drawText(badge, Qt::AlignCenter, holiday);
        noteRight = badge.left() - 4;
    }

    // A day whose tasks do not all show says how many it has.
    if (overflow(option.rect, index) > 0) {
        const QFont countFont = sized(base, 7.5, QFont::Medium);
        const QString count = QStringLiteral("%1项").arg(index.data(CalendarModel::TaskCountRole).toInt());
        const int w = QFontMetrics(countFont).horizontalAdvance(count) + 10;
        const QRect countRect(noteRight - w, card.top() + Pad + 3, w, 16);
        QPainterPath c;
        c.addRoundedRect(QRectF(countRect), 8, 8);
        p->fillPath(c, dark ? pal.cardHover : QColor("#f1f5f9"));
        p->setFont(countFont);
        p->setPen(pal.textMuted);
        p->drawText(countRect, Qt::AlignCenter, count);
        noteRight = countRect.left() - 4;
    }

    // The festival, solar term or lunar day beside the number.
    const QString note = index.data(CalendarModel::DayNoteRole).toString();
    if (!note.isEmpty()) {
        using Kind = CalendarModel::NoteKind;
        const Kind kind = index.data(CalendarModel::DayNoteKindRole).value<Kind>();
        QColor color = pal.textMuted;
        QFont::Weight weight = QFont::Normal;
        if (kind == Kind::Festival) {
            color = pal.danger;
            weight = QFont::Medium;
        } else if (kind == Kind::SolarTerm) {
            color = pal.success;
            weight = QFont::Medium;
        } else if (kind == Kind::LunarMonth) {
            color = pal.text;
            weight = QFont::Medium;
        }
        if (!inMonth)
            color = withAlpha(color, 120);
        const QFont noteFont = sized(base, 8, weight);
        p->setFont(noteFont);
        p->setPen(color);
        const QRect noteRect(numberRect.right() + 7, card.top() + Pad, noteRight - numberRect.right() - 7,
                             26);
        p->drawText(noteRect, Qt::AlignLeft | Qt::AlignVCenter,
                    QFontMetrics(noteFont).elidedText(note, Qt::ElideRight, noteRect.width()));
    }

    // The tasks, scrolled inside their area.
    const QList<CalendarChip> chips = index.data(CalendarModel::ChipsRole).value<QList<CalendarChip>>();
    const QRect area = chipArea(option.rect);
    if (!chips.isEmpty() && area.height() > 0) {
        p->save();
        p->setClipRect(area);
        const QFont chipFont = sized(base, 8.5);
        QFont doneFont = chipFont;
        doneFont.setStrikeOut(true);
        const QFontMetrics fm(chipFont);
        const int scroll = scrollOf(index);
        for (int i = 0; i < chips.size(); ++i) {
            const QRect r(area.left(), area.top() + i * (ChipHeight + ChipGap) - scroll, area.width(),
                          ChipHeight);
            if (r.bottom() < area.top())
                continue;
            if (r.top() > area.bottom())
                break;
            const CalendarChip& chip = chips[i];
            const QColor bar = priorityBarColor(chip.priority);
            QColor fill;
            QColor textColor;
            if (chip.completed) {
                fill = dark ? pal.cardHover : QColor("#f1f5f9");
                textColor = pal.textFaint;
            } else if (bar.isValid()) {
                fill = withAlpha(bar, dark ? 48 : 28);
                textColor = priorityTextColor(chip.priority, dark);
            } else {
                fill = dark ? pal.cardHover : QColor("#f1f5f9");
                textColor = pal.textMuted;
            }
            p->setOpacity(chip.completed || !inMonth ? 0.65 : 1.0);
            QPainterPath chipPath;
            chipPath.addRoundedRect(QRectF(r), 5, 5);
            p->fillPath(chipPath, fill);
            int textLeft = r.left() + 7;
            if (!chip.completed && bar.isValid()) {
                p->setPen(Qt::NoPen);
                p->setBrush(bar);
                p->drawEllipse(QPointF(r.left() + 8.5, r.center().y() + 0.5), 3, 3);
                textLeft = r.left() + 16;
            }
            const QRect textRect(textLeft, r.top(), r.right() - 5 - textLeft, r.height());
            p->setFont(chip.completed ? doneFont : chipFont);
            p->setPen(textColor);
            p->drawText(textRect, Qt::AlignLeft | Qt::AlignVCenter,
                        fm.elidedText(chip.text.simplified(), Qt::ElideRight, textRect.width()));
        }
        p->setOpacity(1.0);
        p->restore();
        // More below than shows: the last line fades out.
        if (overflow(option.rect, index) > scroll) {
            QLinearGradient fade(0, area.bottom() - 12, 0, area.bottom() + 1);
            const QColor bg = inMonth ? pal.card : (dark ? pal.surface : QColor("#f3f5f8"));
            fade.setColorAt(0, withAlpha(bg, 0));
            fade.setColorAt(1, bg);
            p->fillRect(QRect(area.left(), area.bottom() - 12, area.width(), 13), fade);
        }
    }

    // The keyboard's place: a ring inside the card's edge.
    if (focused) {
        QPainterPath ring;
        ring.addRoundedRect(QRectF(card).adjusted(1, 1, -1, -1), Radius - 1, Radius - 1);
        p->setPen(QPen(pal.accent, 2));
        p->setBrush(Qt::NoBrush);
        p->drawPath(ring);
    }
    p->restore();
}

} // namespace mireva
