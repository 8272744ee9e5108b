#include "screens/screens.h"

namespace screens {

void bill() {}
void dbill() {}

}  // namespace screens
