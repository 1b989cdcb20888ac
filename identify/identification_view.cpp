// The "Identification" node: what built, packed or wraps the file.
#include "identify/identify_views.h"

namespace torv {

void ShowIdentification(Document& doc) {}

}  // namespace torv
