#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "core/conversion.h"
#include "core/conversion_input.h"
#include "core/conversion_request.h"
#include "core/file_system.h"
#include "core/outcome.h"

namespace kovalde {

// Makes the output of one conversion from its input: the part of a run that depends on the
// formats. The run around it chooses, opens and commits the output.
class Producer {
  public:
    virtual ~Producer() = default;

    // True for a binary image, written at offsets into a file open for reading and writing (it
    // reads back bytes given twice); false for text written in order.
    virtual bool writes_image() const = 0;

    // Writes the whole output into `output` and returns the digest of the input as it was read,
    // which the run compares with a last reading before it commits. Nothing for a pipe.
    virtual std::optional<std::uint64_t> write(fs::File& output,
                                               const ProgressCallback& progress) = 0;
};

// The producer for `request`, having read what must be read before any output exists: a binary
// input is only opened; an ELF file's headers and an Intel HEX text are read and checked, and a
// binary image is planned (too large, or data below its base, is refused here). Throws Failure,
// or the readers' own errors. Adds what the user should be told to `notes`.
std::unique_ptr<Producer> make_producer(Input& input, const ConversionRequest& request,
                                        std::vector<OutcomeNote>& notes);

std::unique_ptr<Producer> make_binary_to_hex(Input& input, const ConversionRequest& request,
                                             std::vector<OutcomeNote>& notes);
std::unique_ptr<Producer> make_elf_producer(Input& input, const ConversionRequest& request);
std::unique_ptr<Producer> make_hex_to_binary(Input& input, const ConversionRequest& request,
                                             std::vector<OutcomeNote>& notes);

}  // namespace kovalde
