#include "screens/screens.h"

namespace screens {

void d_all() {}
void dis_con() {}
void display(const store::record&, int, int) {}

}  // namespace screens
