#pragma once

#include <filesystem>
#include <functional>

#include "core/os/file_system.h"
#include "core/run/conversion_request.h"

namespace kovalde {

// The file that a conversion into a path writes: `output.path`, or the file beside `input`
// that takes the output format's extension. Checked before anything is read: a name that is the
// input's own, and what `refuse_input` refuses of the target's path (an input open under it), are
// OutputIsInput; a target that cannot be written is a Failure.
fs::OutputTarget checked_output_target(
    const RunOutput& output, const std::filesystem::path& input,
    const std::function<void(const std::filesystem::path&)>& refuse_input);

}  // namespace kovalde
