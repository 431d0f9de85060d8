#pragma once

#include <string>

namespace kovalde::testing {

// The output that a test puts in place before a run that must fail: afterwards it is still there,
// exactly as it was.
inline const std::string kOldHex = ":0100000055AA\r\n:00000001FF\r\n";
// The same for an output of any format: text that no run writes.
inline const std::string kOldOutput = "old output\n";

}  // namespace kovalde::testing
