/*
 * Trims a line edit's text to its first digits on each change.
 */
#include "DigitField.h"

#include <QLineEdit>

namespace mireva {

void keepDigitsOnly(QLineEdit* field, int maxDigits) {
    field->setMaxLength(maxDigits * 4); // room for a pasted text with separators
    QObject::connect(field, &QLineEdit::textChanged, field, [field, maxDigits](const QString& text) {
        QString digits;
        for (const QChar c : text) {
            if (c >= QLatin1Char('0') && c <= QLatin1Char('9') && digits.size() < maxDigits)
                digits.append(c);
        }
        // Writing back only on a difference ends the recursion, since setText emits textChanged
        // again.
        if (digits != text)
            field->setText(digits);
    });
}

} // namespace mireva
