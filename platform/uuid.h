#pragma once
// Random (version 4) UUID text from the operating system's random source.
#include <string>

namespace tablarium::platform {

// 36 characters, lower-case, 8-4-4-4-12: "xxxxxxxx-xxxx-4xxx-Nxxx-xxxxxxxxxxxx" with N one of
// 8, 9, a, b. Throws std::system_error when the system gives no random bytes.
std::string randomUuid();

}  // namespace tablarium::platform
