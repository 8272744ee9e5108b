#include "screens/screens.h"

namespace screens {

void edit() {}

}  // namespace screens
