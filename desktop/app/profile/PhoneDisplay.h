#pragma once

#include "account/UserProfile.h"

#include <QString>

#include <optional>

namespace mireva {

// The first run of eleven digits keeps its first three and last four digits, the four
// between become asterisks; a text without such a run stays as it is.
QString maskPhone(const QString& phone);

// The line the profile shows for the phone that receives SMS reminders: masked, or
// "未绑定手机号" when there is none.
QString maskedSmsPhoneText(const std::optional<UserProfile>& user);

} // namespace mireva
