/*
 * Checks what the user typed before the sign-in dialog asks for any work. Two regular expressions
 * test the phone number and the password. The two error functions return the message for the first
 * rule that fails, so the order of the checks decides which message the user sees.
 */
#include "SignInRules.h"

#include <QRegularExpression>

namespace mireva::signin {

bool isValidPhone(const QString& phone) {
    static const QRegularExpression re(QStringLiteral("^1[3-9]\\d{9}$"));
    return re.match(phone).hasMatch();
}

bool isValidPassword(const QString& password) {
    // The lookaheads require a letter and a digit somewhere in the string, and the length counts
    // every character. "ab12cd" passes; "abcdef" and "a1b2" fail.
    static const QRegularExpression re(QStringLiteral("^(?=.*[A-Za-z])(?=.*\\d).{6,}$"));
    return re.match(password).hasMatch();
}

std::optional<QString> codeRequestError(const QString& phone) {
    if (!isValidPhone(phone))
        return messages::InvalidPhone;
    return std::nullopt;
}

std::optional<QString> submissionError(const Form& form) {
    if (!isValidPhone(form.phone))
        return messages::InvalidPhone;
    // A reset checks the code before the password. A registration checks the password, the
    // confirmation and then the code. So a registration with no code and a mismatched confirmation
    // reports the mismatch.
    if (form.mode == Mode::ResetPassword) {
        if (form.code.isEmpty())
            return messages::CodeMissing;
        if (!isValidPassword(form.password))
            return messages::PasswordRule;
        if (form.confirmation != form.password)
            return messages::PasswordMismatch;
        return std::nullopt;
    }
    // An SMS sign-in has no password to test.
    const bool sms = form.mode == Mode::Login && form.method == Method::Sms;
    // Both password sign-in and registration must meet the password rule.
    if (!sms && !isValidPassword(form.password))
        return messages::PasswordRule;
    if (form.mode == Mode::Register) {
        if (form.confirmation != form.password)
            return messages::PasswordMismatch;
        if (form.code.isEmpty())
            return messages::CodeMissing;
    }
    return std::nullopt;
}

} // namespace mireva::signin
