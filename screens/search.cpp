#include "screens/screens.h"

namespace screens {

void d_code() {}
void d_rate() {}
void d_quan() {}

}  // namespace screens
