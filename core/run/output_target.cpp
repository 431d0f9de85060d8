/*
 * Settles which file a conversion writes and throws a Failure if it must not or cannot be written.
 */
#include "core/run/output_target.h"

#include "core/run/conversion_failure.h"
#include "core/run/format_table.h"
#include "core/run/output_path.h"

namespace kovalde {

fs::OutputTarget checked_output_target(
    const RunOutput& output, const std::filesystem::path& input,
    const std::function<void(const std::filesystem::path&)>& refuse_input) {
    const char* extension = output_extension(output.format);
    // Only a derived name is tested here; a path given explicitly relies on refuse_input below.
    if (!output.path && has_extension(input, extension))
        throw Failure{OutcomeKind::OutputIsInput, {}};
    const std::filesystem::path requested =
        output.path ? *output.path : path_with_extension(input, extension);

    fs::OutputTarget target = fs::inspect_output(requested, extension);
    // Runs before the checks below, so a refused input is reported as such even when it is also
    // read-only.
    refuse_input(target.path);
    if (target.kind == fs::OutputTarget::Kind::Unsupported)
        throw Failure{OutcomeKind::CreateFailed, target.problem};
    if (target.read_only)
        throw Failure{OutcomeKind::WriteFailed, fs::read_only_reason()};
    return target;
}

}  // namespace kovalde
