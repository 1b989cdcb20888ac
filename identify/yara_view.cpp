// The "YARA" node: the user's rules matched against the file.
#include "identify/identify_views.h"

namespace torv {

void ShowYara(Document& doc) {}

void ShowYaraMatches(Document& doc, int32_t upperIndex) {}

}  // namespace torv
