#include <algorithm>
#include <vector>

#include "core/address_ranges.h"
#include "core/binary_image.h"
#include "core/conversion_failure.h"
#include "core/elf_reader.h"
#include "core/elf_to_hex.h"
#include "core/file_adapters.h"
#include "core/producer.h"

namespace kovalde {
namespace {

// An ELF file's loadable segments, as Intel HEX text or as a binary image. The whole file is
// hashed before its headers are read; the segments are then read where they lie.
class ElfProducer : public Producer {
  public:
    ElfProducer(Input& input, const ConversionRequest& request)
        : request_(request),
          block_(kReadBlockSize),
          digest_(input_digest(input, block_)),
          source_(input.readable(), input.size.value_or(0)),
          image_(read_elf(source_)) {
        if (request.output_format == OutputFormat::Ihex) {
            start_ = request.start_address;
            if (!start_ && image_.entry != 0)
                start_ = elf_start_address(image_);
            return;
        }
        for (const auto& segment : image_.segments)
            written_.add(segment.address, segment.address + segment.file_size);
        layout_ = plan_binary_image(written_, request.image);
    }

    bool writes_image() const override { return request_.output_format == OutputFormat::Binary; }

    std::optional<std::uint64_t> write(fs::File& output,
                                       const ProgressCallback& progress) override {
        write_output(output);
        if (progress)
            progress(source_.size());
        return digest_;
    }

  private:
    void write_output(fs::File& output) {
        if (!writes_image()) {
            write_elf_hex(source_, image_, request_.encoder, start_,
                          [&](const char* text, std::size_t size) {
                              try {
                                  output.write(text, size);
                              } catch (const fs::FileSystemError& error) {
                                  throw Failure{OutcomeKind::WriteFailed, error.what()};
                              }
                          });
            return;
        }
        FileOutput image(output);
        const AddressRanges no_overlaps;
        BinaryImageWriter writer(image, layout_, written_, no_overlaps);
        for (const auto& segment : image_.segments) {
            for (std::uint64_t done = 0; done < segment.file_size;) {
                const auto count = static_cast<std::size_t>(
                    std::min<std::uint64_t>(block_.size(), segment.file_size - done));
                source_.read_at(segment.file_offset + done, block_.data(), count);
                writer.data(segment.index, static_cast<std::uint32_t>(segment.address + done),
                            block_.data(), count);
                done += count;
            }
        }
        writer.finish();
    }

    const ConversionRequest& request_;
    std::vector<std::uint8_t> block_;
    std::optional<std::uint64_t> digest_;
    FileByteSource source_;
    ElfImage image_;
    std::optional<std::uint32_t> start_;
    AddressRanges written_;
    BinaryLayout layout_;
};

}  // namespace

std::unique_ptr<Producer> make_elf_producer(Input& input, const ConversionRequest& request) {
    return std::make_unique<ElfProducer>(input, request);
}

}  // namespace kovalde
