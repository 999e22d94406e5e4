#pragma once
// Where the test fixtures live. The folder comes from a source generated at configure time, so
// that no compile command names it and ccache can share results between clones in other folders.

namespace tablarium::testing {

const char* testDataDir();

}  // namespace tablarium::testing
