#include "screens/screens.h"

namespace screens {

void del() {}

}  // namespace screens
