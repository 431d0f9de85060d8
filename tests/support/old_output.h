#pragma once

#include <string>

namespace kovalde::testing {

// The output that a test puts in place before a run that must fail: afterwards it is still there,
// exactly as it was.
inline const std::string kOldHex = ":0100000055AA\r\n:00000001FF\r\n";

}  // namespace kovalde::testing
