/*
 * Opens a run's inputs, hands out their bytes in blocks, and detects an input that changed while
 * it was being read. open_input records the size and stamp that input_digest later compares
 * against, and an empty size marks input that can be read only once, as it comes.
 * make_random_access gives such input a size by copying it, after which readable() yields the copy
 * and the digest functions work on it too.
 */
#include "core/run/conversion_input.h"

#include <cinttypes>
#include <cstdio>

#include "core/run/content_hash.h"
#include "core/run/conversion_failure.h"
#include "core/formats/hex_encoder.h"

namespace kovalde {

// The end is summed in 64 bits so that it shows past 32 bits instead of wrapping: base 0x08000000
// and 4160749569 bytes end at 0x100000001.
std::string address_space_reason(std::uint32_t base, std::uint64_t size, bool at_least) {
    char text[160];
    const char* more = at_least ? "more than " : "";
    if (base == 0) {
        std::snprintf(text, sizeof text,
                      "%s%" PRIu64 " bytes do not fit in the 4 GiB of 32-bit addresses", more,
                      size);
    } else {
        std::snprintf(text, sizeof text,
                      "the base 0x%08" PRIX32 " and %s%" PRIu64 " bytes end at 0x%" PRIX64
                      ", past the 4 GiB of 32-bit addresses",
                      base, more, size, std::uint64_t{base} + size);
    }
    return text;
}

namespace {

std::size_t read_from(fs::File& file, std::vector<std::uint8_t>& block) {
    return failing_as(OutcomeKind::ReadFailed,
                      [&] { return file.read(block.data(), block.size()); });
}

}  // namespace

Input open_input(const std::filesystem::path& path, bool standard_input) {
    Input input;
    failing_as(OutcomeKind::OpenFailed, [&] {
        input.file = standard_input ? fs::File::standard_input() : fs::File::open_for_reading(path);
        input.size = input.file.regular_size();
        // Standard input read from the middle of a file is taken as it comes, as a pipe is: it
        // cannot be read again from where it began.
        if (standard_input && input.size && input.file.position() != 0)
            input.size.reset();
        if (input.size)
            input.stamp = input.file.content_stamp();
    });
    return input;
}

// Subtracting the base from the limit avoids a sum that a huge size could overflow: base
// 0xFFFFFF00 leaves room for 256 bytes, so 257 are refused.
void refuse_too_large(const Input& input, std::uint32_t base) {
    // A pipe is held to the same limit as it is read.
    if (input.size && *input.size > kAddressSpace - base)
        throw Failure{OutcomeKind::InputTooLarge, address_space_reason(base, *input.size, false)};
}

void make_random_access(Input& input) {
    if (input.size)
        return;
    std::vector<std::uint8_t> block(kReadBlockSize);
    fs::File& copy = input.copy.emplace(
        failing_as(OutcomeKind::ReadFailed, [] { return fs::File::create_anonymous(); }));
    // The copy's own failures (a full disk, a file-size limit) name its folder, as its creation's
    // do.
    const auto copying = [](auto&& operation) {
        try {
            return operation();
        } catch (const fs::FileSystemError& error) {
            throw Failure{OutcomeKind::ReadFailed,
                          fs::temporary_folder_name() + ": " + error.what()};
        }
    };
    std::uint64_t total = 0;
    // Reads input.file directly: read_block goes through readable(), which already gives the still
    // empty copy.
    while (const std::size_t got = read_from(input.file, block)) {
        copying([&] { copy.write(block.data(), got); });
        total += got;
    }
    input.size = total;
    // Taken after the last write, because writing changes a file's marks and input_digest would
    // then report a change.
    input.stamp = copying([&] { return copy.content_stamp(); });
}

std::size_t read_block(Input& input, std::vector<std::uint8_t>& block) {
    return read_from(input.readable(), block);
}

std::optional<std::uint64_t> input_digest(Input& input, std::vector<std::uint8_t>& block) {
    if (!input.size)
        return std::nullopt;  // a pipe cannot be read twice, nor rewritten
    failing_as(OutcomeKind::ReadFailed, [&] {
        if (input.readable().content_stamp() != input.stamp)
            throw_changed();
        input.readable().rewind();
    });
    ContentHash hash;
    std::uint64_t total = 0;
    while (const std::size_t got = read_block(input, block)) {
        total += got;
        // Checked per block, so that a file that keeps growing ends the loop instead of prolonging
        // it. A file that shrank is caught after the loop.
        if (total > *input.size)
            throw_changed();
        hash.update(block.data(), got);
    }
    if (total != *input.size)
        throw_changed();
    return hash.digest();
}

// A changed size or stamp already throws inside input_digest; the comparison here catches
// different content behind equal marks. Input without a size passes unchecked.
void check_unchanged(Input& input, std::vector<std::uint8_t>& block, std::uint64_t digest) {
    const std::optional<std::uint64_t> now = input_digest(input, block);
    if (now && *now != digest)
        throw_changed();
}

}  // namespace kovalde
