#include "spreadsheet/config/settings.h"

namespace tablarium::detail {

// Constant-initialised: in force before any code of the engine runs, never written again.
constinit const EngineSettings processSettings{};

}  // namespace tablarium::detail
