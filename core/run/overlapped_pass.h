#pragma once

#include <cstdint>
#include <functional>
#include <optional>

#include "core/os/file_system.h"
#include "core/run/conversion_failure.h"
#include "core/run/conversion_request.h"
#include "core/run/pipeline.h"

// A pass of a conversion whose text is written on a thread of its own, while the run's own thread
// reads, encodes and compares; chosen at run time where the second thread pays.
namespace kovalde {

// Inputs smaller than this are converted on one thread: starting a second one costs about as
// much as the overlap of a few blocks saves.
inline constexpr std::uint64_t kOverlapFrom = 4 * kReadBlockSize;

// Whether a second thread pays for the text of an input of `input_size` bytes (nothing for a
// pipe): from kOverlapFrom on, with more than one processor (0: not known), and at least half a
// processor idle where the system says how many are (`idle`, see fs::idle_processors). Where none
// is, the two threads take turns on a busy processor, each hand-over of a block waits for a slice
// of it, and the run takes longer than on one thread.
bool second_thread_pays(const std::optional<std::uint64_t>& input_size, unsigned processors,
                        const std::optional<double>& idle);

// Called with the digest that the reading returned, to compare the input once more.
using ConfirmReading = std::function<void(const std::optional<std::uint64_t>& digest)>;

// Passes the reader's data through the writer of `plan` into `output`, reporting to the request's
// progress callback: the text goes out in whole blocks through a second thread, which flushes
// `output` to stable storage after the last one. `confirm` runs once the reading has ended, while
// the last blocks and the flush are still being written; the pass returns when all of it is done.
// Returns false, having done nothing, for an output written at offsets, where the request asks
// for one thread, where a second one does not pay (second_thread_pays, unless the request asks for
// two), or where the system starts none. Failures come out as one thread would meet them: a failed
// write or flush before a failed confirmation, and one whose block was handed over before a
// failed reading.
bool pass_overlapped(InputReader& reader, OutputPlan& plan, fs::File& output,
                     const std::optional<std::uint64_t>& input_size,
                     const ConversionRequest& request, const ConfirmReading& confirm);

}  // namespace kovalde
