#pragma once

#include "core/run/conversion_request.h"
#include "core/run/outcome.h"

namespace kovalde {

// Carries out `request`: the one entry point of the core, for the window and kovalde-cli alike.
//
// The input's reader gives the data at its addresses to the output's writer (pipeline.h); the
// run around them is the same for every pair of formats. A file output is written to a temporary
// file in the same folder, flushed to stable storage and only then put in place of the target in
// one atomic step, so a file already there is either replaced whole or left exactly as it was,
// and no temporary file outlives the run. A symbolic link is followed and the file it leads to
// replaced; a character device or a pipe is written into as it is; an open file (standard
// output) is written straight. Before the commit the input is read once more and compared with
// what was converted: a file that changed in the meantime, by any means, is a read error.
//
// ELF, Intel HEX and S-record inputs are read at offsets and more than once, so standard input
// and pipes are first copied to a file without a name in the system's folder for temporary
// files. Everything that can be found wrong with such an input, and a binary image too large or
// starting above its data, is refused before any output exists. A binary image is built in a
// temporary file beside its target, or, for a device, a pipe or an open file, in a file without a
// name in the system's folder for temporary files and then copied out, after the input was found
// unchanged.
//
// Every failure, whatever was thrown, ends in the returned outcome; only what is not a standard
// exception passes through, after the run's temporary files are gone.
Outcome convert(const ConversionRequest& request);

}  // namespace kovalde
