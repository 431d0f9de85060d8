#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "core/os/file_system.h"

namespace kovalde {

// An input open for conversion, with the size and marks it had when it was opened (none for a
// pipe). Standard input that must be read at any offset, or more than once, is copied first.
struct Input {
    fs::File file;  // the file, or standard input
    std::optional<std::uint64_t> size;
    std::array<std::int64_t, 3> stamp{};
    std::optional<fs::File> copy;  // standard input, copied to a file of our own without a name

    // What the conversion reads: the file, standard input, or the copy of it.
    fs::File& readable() { return copy ? *copy : file; }
};

// Opens `path`, or standard input when `standard_input` is set.
Input open_input(const std::filesystem::path& path, bool standard_input);

// Refuses a raw binary input whose size does not fit the 32-bit addresses from `base`, before
// any output exists or any of it is copied.
void refuse_too_large(const Input& input, std::uint32_t base);

// Copies standard input, or a pipe, into a file without a name in the system's folder for
// temporary files, so that it can be read at any offset and more than once; a failure to write
// the copy is a read error that names the folder. Does nothing for a regular file.
void make_random_access(Input& input);

std::size_t read_block(Input& input, std::vector<std::uint8_t>& block);

// Reads a regular input whole, from its start, and returns its digest; a pipe gives nothing.
std::optional<std::uint64_t> input_digest(Input& input, std::vector<std::uint8_t>& block);

// Reads a regular input once more and compares it with what was converted: a different digest, or
// different marks, are the read error "the file changed while it was being read". The marks that
// the system keeps miss a rewrite through a shared mapping, so the content itself is compared.
void check_unchanged(Input& input, std::vector<std::uint8_t>& block, std::uint64_t digest);

// Why an image does not fit the 32-bit addresses; `at_least` for a pipe that has
// delivered that much so far.
std::string address_space_reason(std::uint32_t base, std::uint64_t size, bool at_least);

}  // namespace kovalde
