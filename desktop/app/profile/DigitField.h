#pragma once

class QLineEdit;

namespace mireva {

// Makes field keep only the digits of what is typed or pasted, at most maxDigits of them.
void keepDigitsOnly(QLineEdit* field, int maxDigits);

} // namespace mireva
