#include "screens/screens.h"

namespace screens {

void add() {}
std::string c_code() { return {}; }

}  // namespace screens
