#pragma once

#include <functional>
#include <vector>

#include "core/run/conversion_request.h"
#include "core/run/outcome.h"

namespace kovalde {

// A job on one input, run inside the conversion's error boundary: whatever it throws becomes the
// outcome that a conversion of `request` would have for it. `writing` tells the boundary whether
// an output is being written (a failure that nothing named is then a write error); `notes` are
// added to the outcome.
using GuardedJob = std::function<void(bool& writing, std::vector<OutcomeNote>& notes)>;
Outcome run_guarded(const ConversionRequest& request, const GuardedJob& job);

}  // namespace kovalde
