#pragma once

#include "cli/cli_options.h"

namespace kovalde::cli {

// Refuses, as a UsageError, what a command line's options say that cannot be done, and every
// mistake in their values that can be known before anything is read: an option that does not
// apply to the run, the formats or the options given with it (by its row in kOptionTable),
// standard input read twice or into no output, the same format in and out, a range that ends
// before it starts or past 4 GiB, a checksum stored in its own range.
void check_options(const CliOptions& options);

}  // namespace kovalde::cli
