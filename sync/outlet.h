#pragma once
// This outlet's code, as the central rows carry it.
#include <string>

#include "config/settings.h"

namespace chain {

inline const std::string default_outlet = "MAIN";
inline std::string outlet_of(const config::settings&) { return default_outlet; }

}  // namespace chain
