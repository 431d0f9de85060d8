/*
 * Streams a binary input into Intel HEX text: each pass of write() reads a block, checks the
 * running total, hashes the bytes, then encodes and writes them. The encoder's byte count carries
 * the position from one block to the next, so the checks compare it with the input's size and the
 * address space. A failure can come after earlier blocks have reached the output.
 */
#include <vector>

#include "core/content_hash.h"
#include "core/conversion_failure.h"
#include "core/elf_reader.h"
#include "core/hex_encoder.h"
#include "core/producer.h"

namespace kovalde {
namespace {

// Raw bytes to Intel HEX, streamed: the input is read once, a block at a time, and hashed as it
// goes.
class BinaryToHex : public Producer {
  public:
    // Keeps references only: the input, the request and the notes must outlive the producer.
    BinaryToHex(Input& input, const ConversionRequest& request, std::vector<OutcomeNote>& notes)
        : input_(input), request_(request), notes_(notes) {}

    bool writes_image() const override { return false; }

    std::optional<std::uint64_t> write(fs::File& output,
                                       const ProgressCallback& progress) override {
        const EncoderOptions& options = request_.encoder;
        HexEncoder encoder(options);
        if (request_.start_address)
            encoder.set_start_address(*request_.start_address);
        std::vector<std::uint8_t> block(kReadBlockSize);
        // Sized once for the text of a full block plus the closing text, and reused for both.
        std::vector<char> text(encoder.max_text_size(kReadBlockSize) + encoder.max_finish_size());
        ContentHash hash;
        // Bytes that fit from the base address up: a base of 0x100 leaves 0x100 fewer than the
        // whole space.
        const std::uint64_t room = kAddressSpace - options.base_address;

        for (;;) {
            const std::size_t got = read_block(input_, block);
            if (got == 0)
                break;
            const std::uint64_t total = encoder.bytes_encoded() + got;
            if (input_.size && total > *input_.size)
                throw Failure{OutcomeKind::ReadFailed, "the file grew while it was being read"};
            // Filling the room exactly is allowed; one byte more is refused before its block is
            // encoded.
            if (total > room) {
                throw Failure{OutcomeKind::InputTooLarge,
                              address_space_reason(options.base_address, total, true)};
            }
            // The count is still zero only before the first encode() call, so the note is added at
            // most once.
            if (encoder.bytes_encoded() == 0 && has_elf_magic(block.data(), got))
                notes_.push_back(OutcomeNote::ElfReadAsBinary);
            hash.update(block.data(), got);
            output.write(text.data(), encoder.encode(block.data(), got, text.data()));
            if (progress)
                progress(total);
        }
        // A regular file that ends early was cut short under us: its end is not the image's end.
        if (input_.size && encoder.bytes_encoded() != *input_.size)
            throw Failure{OutcomeKind::ReadFailed, "the file shrank while it was being read"};
        // An empty input skips the loop but still gets this closing text.
        output.write(text.data(), encoder.finish(text.data()));
        if (!input_.size)
            return std::nullopt;
        return hash.digest();
    }

  private:
    Input& input_;
    const ConversionRequest& request_;
    std::vector<OutcomeNote>& notes_;
};

}  // namespace

std::unique_ptr<Producer> make_binary_to_hex(Input& input, const ConversionRequest& request,
                                             std::vector<OutcomeNote>& notes) {
    return std::make_unique<BinaryToHex>(input, request, notes);
}

}  // namespace kovalde
