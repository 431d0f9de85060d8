#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "core/run/conversion_request.h"
#include "core/run/pipeline.h"

namespace kovalde {

// The byte steps of a run (--swap-bytes, --split), between the data and the output's writer:
// the same code whether the data streams from one input's reader or comes from the image of a
// merge. The bytes of each word are reversed first, then the bytes kept of each `every` go to
// their address divided by `every`.

// True when the request has a byte step.
bool has_byte_steps(const ImageSteps& steps);

// The steps' own mistakes, known before anything is read: a word that is not 2, 4 or 8 bytes, a
// byte kept that is not one of its `every`.
void check_byte_steps(const ImageSteps& steps);

// Why the data from `first` to `last` (included) cannot be swapped in words of `width` bytes.
std::string partial_words_reason(std::uint64_t first, std::uint64_t last, unsigned width);

// What the writer is told of one input's data streamed through the steps: where the data goes
// after the split, as far as the input's survey tells it. Only an output that needs no exact
// extent (see streams_byte_steps) is planned from it.
DataSurvey survey_after_byte_steps(DataSurvey survey, const ImageSteps& steps);

// True when the byte steps can stream between one input's reader and `needs`' writer: a split
// moves data by what it keeps, so an output that needs the exact extent before its first byte
// takes it from the image.
bool streams_byte_steps(const ImageSteps& steps, const OutputNeeds& needs);

// `plan` with the steps between the data and its writers; `plan` itself when there are none. A
// run of data that does not hold whole words is refused where it ends, naming it.
std::unique_ptr<OutputPlan> with_byte_steps(std::unique_ptr<OutputPlan> plan,
                                            const ImageSteps& steps);

// A writer that takes the data through the steps into `writer`, which outlives it; its finish()
// finishes `writer` too.
std::unique_ptr<OutputWriter> byte_steps_into(OutputWriter& writer, const ImageSteps& steps);

}  // namespace kovalde
