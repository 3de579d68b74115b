#pragma once

#include <QString>
#include <QStringView>

namespace mireva {

// Which link targets a note keeps: http, https, mailto and tel. Anything else (javascript:,
// data:, file:, relative or scheme-less addresses) is dropped and its text kept as plain text.
// Returns the target with surrounding blanks and control characters removed, or an empty text
// when the target is not kept. Opening a kept link is still the host's business.
QString keptLinkTarget(QStringView href);

} // namespace mireva
