// kdmctl's own messages are English. The unit's texts it passes on (status
// lines, verdicts) follow the user's language, as in the windows: the
// system's own Japanese, or English where the user prefers English.
#pragma once

#include "sequence/Texts.h"

namespace kdmctl {

// Puts the user's language in effect for the sequences' texts and returns it.
kdm::texts::Language useUserLanguage();

} // namespace kdmctl
