// Encodes arbitrary bytes with an arbitrary record size and base address, fed to the encoder in
// arbitrary pieces, and reads the text back with the strict reader: it must hold exactly the input,
// cut into records as the options say, and match the one-call encoding byte for byte.

#include <fuzzer/FuzzedDataProvider.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "core/formats/hex_encoder.h"
#include "tests/support/hex_reader.h"

namespace {

void check(bool condition, const char* what) {
    if (!condition) {
        std::fprintf(stderr, "fuzz_encoder: %s\n", what);
        std::abort();
    }
}

std::string encode_in_pieces(const std::vector<std::uint8_t>& data,
                             const std::vector<std::size_t>& pieces,
                             const kovalde::EncoderOptions& options) {
    kovalde::HexEncoder encoder(options);
    std::string text;
    std::size_t done = 0;
    for (std::size_t piece : pieces) {
        std::vector<char> out(encoder.max_text_size(piece));
        const std::size_t size = encoder.encode(data.data() + done, piece, out.data());
        check(size <= out.size(), "encode() wrote past max_text_size()");
        text.append(out.data(), size);
        done += piece;
    }
    std::vector<char> out(encoder.max_finish_size());
    const std::size_t size = encoder.finish(out.data());
    check(size <= out.size(), "finish() wrote past max_finish_size()");
    text.append(out.data(), size);
    check(encoder.bytes_encoded() == data.size(), "bytes_encoded() is wrong");
    return text;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* bytes, std::size_t size) {
    FuzzedDataProvider provider(bytes, size);
    kovalde::EncoderOptions options;
    options.record_size = provider.ConsumeIntegralInRange<unsigned>(1, 255);
    std::uint32_t base = provider.ConsumeIntegral<std::uint32_t>();
    // A few piece sizes for the streaming encoder; the rest of the input is the image.
    std::vector<std::size_t> piece_sizes(provider.ConsumeIntegralInRange<std::size_t>(0, 8));
    for (auto& piece : piece_sizes)
        piece = provider.ConsumeIntegralInRange<std::size_t>(0, 300);
    const std::vector<std::uint8_t> data = provider.ConsumeRemainingBytes<std::uint8_t>();

    // The image must fit below 4 GiB; the caller keeps to that.
    base = static_cast<std::uint32_t>(
        std::min<std::uint64_t>(base, kovalde::kAddressSpace - data.size()));
    options.base_address = base;

    std::vector<std::size_t> pieces;
    std::size_t left = data.size();
    for (std::size_t piece : piece_sizes) {
        piece = std::min(piece, left);
        pieces.push_back(piece);
        left -= piece;
    }
    pieces.push_back(left);

    const std::string text = kovalde::encode_hex(data.data(), data.size(), options);
    check(encode_in_pieces(data, pieces, options) == text, "pieces change the text");

    kovalde::testing::HexImage image;
    try {
        image = kovalde::testing::read_hex(text);
    } catch (const kovalde::testing::HexFormatError& error) {
        std::fprintf(stderr, "fuzz_encoder: %s\n", error.what());
        std::abort();
    }
    check(image.bytes == data, "the bytes read back differ from the input");
    check(data.empty() || image.start_address == base, "the image starts at the wrong address");
    for (std::size_t i = 0; i < image.records.size(); ++i) {
        const auto& record = image.records[i];
        const std::size_t to_boundary = 0x10000 - (record.address & 0xFFFF);
        const std::size_t full = std::min<std::size_t>(options.record_size, to_boundary);
        const bool last = i + 1 == image.records.size();
        check(last ? record.size <= full : record.size == full, "a record has the wrong size");
    }
    return 0;
}
