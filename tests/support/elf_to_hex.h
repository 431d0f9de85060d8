#pragma once

// For the tests: ELF to Intel HEX in memory, without the run, to hold the pipeline's output to.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>

#include "core/formats/byte_source.h"
#include "core/formats/elf_reader.h"
#include "core/formats/hex_encoder.h"

namespace kovalde {

// Takes each piece of text as it is made, to write it out.
using TextWriter = std::function<void(const char* text, std::size_t size)>;

// The Intel HEX text of an ELF file's loadable segments: each segment's bytes at its address, the
// gaps between segments left out, and a start linear address record when `start` is given. Reads
// the segments from `source` a block at a time, so any size is encoded in constant memory. Only
// options.record_size counts; the addresses come from the segments.
void write_elf_hex(ByteSource& source, const ElfImage& image, const EncoderOptions& options,
                   std::optional<std::uint32_t> start, const TextWriter& write);

// The entry point as a start address. Throws ElfError when it lies past 4 GiB, where no start
// address record reaches.
std::uint32_t elf_start_address(const ElfImage& image);

}  // namespace kovalde
