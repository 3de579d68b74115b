#pragma once

#include "TeamMember.h"

namespace mireva {

// The members a search text keeps: those whose name contains it, or whose phone does
// (plain, case-sensitive substrings); an empty text keeps everyone.
QList<TeamMember> searchMembers(const QList<TeamMember>& members, const QString& text);

} // namespace mireva
