#pragma once

#include <vector>

#include "core/run/conversion_request.h"
#include "core/run/outcome.h"

namespace kovalde {

// True when `request` asks for an image run: several inputs, or steps on the image.
bool is_image_run(const ConversionRequest& request);

// An image run, inside convert()'s error boundary. Every input is read whole into one image, held
// in a file without a name in the system's folder for temporary files, and the steps are carried
// out on it, before any output exists; then the image goes to the output format's writer in
// address order, by the same rules as any conversion: a temporary file beside the target, its
// flush and commit, a stream written into as it is. Every input is read once more and compared
// before the commit, or before anything goes to a stream. Sets `writing` once the output exists.
// Failures that concern one input of several name it in front of their reason.
void run_image(const ConversionRequest& request, bool& writing, std::vector<OutcomeNote>& notes);

}  // namespace kovalde
