#pragma once

#include <QString>

#include <optional>

namespace mireva::signin {

// What the sign-in dialog is for, and how a sign-in proves who the user is.
enum class Mode { Login, Register, ResetPassword };
enum class Method { Password, Sms };

// A Chinese mobile number: 11 digits, "1" then 3 to 9.
bool isValidPhone(const QString& phone);
// At least six characters, among them an ASCII letter and a digit.
bool isValidPassword(const QString& password);

// What the user typed into the form.
struct Form {
    Mode mode = Mode::Login;
    Method method = Method::Password;
    QString phone;
    QString code;
    QString password;
    QString confirmation;
};

// The error line for the first rule the form breaks; none when it may be sent.
std::optional<QString> submissionError(const Form& form);
// The error line for a code request to phone; none when it may be sent.
std::optional<QString> codeRequestError(const QString& phone);

namespace messages {
inline const QString InvalidPhone = QStringLiteral("请输入有效的手机号");
inline const QString PasswordRule = QStringLiteral("密码必须同时包含数字和英文字母，且长度不少于6位");
inline const QString PasswordMismatch = QStringLiteral("两次输入的密码不一致");
inline const QString CodeMissing = QStringLiteral("请输入验证码");
} // namespace messages

} // namespace mireva::signin
