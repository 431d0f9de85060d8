#include <algorithm>
#include <optional>
#include <vector>

#include "core/binary_image.h"
#include "core/content_hash.h"
#include "core/conversion_failure.h"
#include "core/elf_reader.h"
#include "core/elf_to_hex.h"
#include "core/file_adapters.h"
#include "core/producer.h"

namespace kovalde {
namespace {

// Passes reads on and takes the digest of the whole file on the way, as long as the reads go
// forward through it: the bytes between two reads (the headers, padding between segments) are
// read and hashed in passing. A read that goes back makes the digest unusable.
class InOrderHashingSource : public ByteSource {
  public:
    InOrderHashingSource(ByteSource& source, std::vector<std::uint8_t>& gap)
        : source_(source), gap_(gap) {}

    std::uint64_t size() const override { return source_.size(); }
    void read_at(std::uint64_t offset, void* buffer, std::size_t size) override {
        if (offset < hashed_) {
            in_order_ = false;
        } else if (in_order_) {
            hash_until(offset);
        }
        source_.read_at(offset, buffer, size);
        if (in_order_) {
            hash_.update(buffer, size);
            hashed_ = offset + size;
        }
    }

    // The digest of the whole file, when every read went forward.
    std::optional<std::uint64_t> digest() {
        if (!in_order_)
            return std::nullopt;
        hash_until(size());
        return hash_.digest();
    }

  private:
    void hash_until(std::uint64_t end) {
        while (hashed_ < end) {
            const auto count =
                static_cast<std::size_t>(std::min<std::uint64_t>(gap_.size(), end - hashed_));
            source_.read_at(hashed_, gap_.data(), count);
            hash_.update(gap_.data(), count);
            hashed_ += count;
        }
    }

    ByteSource& source_;
    std::vector<std::uint8_t>& gap_;
    ContentHash hash_;
    std::uint64_t hashed_ = 0;
    bool in_order_ = true;
};

// Passes reads on, hashes what they return in the order read, and tells how many bytes that was.
class ReadHashingSource : public ByteSource {
  public:
    ReadHashingSource(ByteSource& source, const ProgressCallback& progress)
        : source_(source), progress_(progress) {}

    std::uint64_t size() const override { return source_.size(); }
    void read_at(std::uint64_t offset, void* buffer, std::size_t size) override {
        source_.read_at(offset, buffer, size);
        hash_.update(buffer, size);
        read_ += size;
        if (progress_)
            progress_(std::min(read_, source_.size()));
    }
    std::uint64_t digest() const { return hash_.digest(); }

  private:
    ByteSource& source_;
    const ProgressCallback& progress_;
    ContentHash hash_;
    std::uint64_t read_ = 0;
};

bool same_image(const ElfImage& a, const ElfImage& b) {
    const auto same_segment = [](const ElfSegment& x, const ElfSegment& y) {
        return x.address == y.address && x.file_offset == y.file_offset &&
               x.file_size == y.file_size && x.index == y.index;
    };
    return a.entry == b.entry && std::equal(a.segments.begin(), a.segments.end(),
                                            b.segments.begin(), b.segments.end(), same_segment);
}

// An ELF file's loadable segments, as Intel HEX text or as a binary image. The digest of the
// whole file, which the run compares with a last reading, is taken while the segments are read
// when they lie in the file in the order of their addresses (as linkers place them), and from a
// reading of its own first otherwise. Either way the headers are read again afterwards: a file
// whose segments changed under the run is a read error.
class ElfProducer : public Producer {
  public:
    ElfProducer(Input& input, const ConversionRequest& request)
        : request_(request),
          input_(input),
          block_(kReadBlockSize),
          gap_(kReadBlockSize),
          source_(input.readable(), input.size.value_or(0)),
          image_(read_elf(source_)) {
        if (request.output_format == OutputFormat::Ihex) {
            start_ = request.start_address;
            if (!start_ && image_.entry != 0)
                start_ = elf_start_address(image_);
            return;
        }
        DataExtent extent;
        for (const auto& segment : image_.segments) {
            extent.add(segment.address, segment.address + segment.file_size);
            given_ += segment.file_size;
        }
        layout_ = plan_binary_image(extent, request.image);
    }

    bool writes_image() const override { return request_.output_format == OutputFormat::Binary; }

    std::optional<std::uint64_t> write(fs::File& output,
                                       const ProgressCallback& progress) override {
        std::optional<std::uint64_t> digest;
        InOrderHashingSource hashing(source_, gap_);
        if (in_file_order()) {
            write_output(output, hashing);
            digest = hashing.digest();
        } else {
            digest = input_digest(input_, block_);
            // The bytes converted, hashed as they were read, must be what the segments hold when
            // read again in the same order: a change made and undone meanwhile is seen too.
            ReadHashingSource converted(source_, progress);
            write_output(output, converted);
            if (converted.digest() != segments_digest())
                throw_changed();
        }
        confirm_headers();
        if (progress)
            progress(source_.size());
        return input_.size ? digest : std::nullopt;
    }

  private:
    // True when each segment lies in the file after the one before it in address order.
    bool in_file_order() const {
        std::uint64_t end = 0;
        for (const auto& segment : image_.segments) {
            if (segment.file_offset < end)
                return false;
            end = segment.file_offset + segment.file_size;
        }
        return true;
    }

    // The segments' bytes in the order that the output takes them.
    std::uint64_t segments_digest() {
        ContentHash hash;
        for (const auto& segment : image_.segments) {
            for (std::uint64_t done = 0; done < segment.file_size;) {
                const auto count = static_cast<std::size_t>(
                    std::min<std::uint64_t>(block_.size(), segment.file_size - done));
                source_.read_at(segment.file_offset + done, block_.data(), count);
                hash.update(block_.data(), count);
                done += count;
            }
        }
        return hash.digest();
    }

    void confirm_headers() {
        try {
            if (!same_image(read_elf(source_), image_))
                throw_changed();
        } catch (const ElfError&) {
            throw_changed();
        }
    }

    void write_output(fs::File& output, ByteSource& source) {
        if (!writes_image()) {
            write_elf_hex(source, image_, request_.encoder, start_,
                          [&](const char* text, std::size_t size) { output.write(text, size); });
            return;
        }
        FileOutput image(output);
        BinaryImageWriter writer(image, layout_, given_);
        for (const auto& segment : image_.segments) {
            for (std::uint64_t done = 0; done < segment.file_size;) {
                const auto count = static_cast<std::size_t>(
                    std::min<std::uint64_t>(block_.size(), segment.file_size - done));
                source.read_at(segment.file_offset + done, block_.data(), count);
                writer.data(segment.index, static_cast<std::uint32_t>(segment.address + done),
                            block_.data(), count);
                done += count;
            }
        }
        writer.finish();
    }

    const ConversionRequest& request_;
    Input& input_;
    std::vector<std::uint8_t> block_;
    std::vector<std::uint8_t> gap_;
    FileByteSource source_;
    ElfImage image_;
    std::optional<std::uint32_t> start_;
    std::uint64_t given_ = 0;  // bytes the segments give
    BinaryLayout layout_;
};

}  // namespace

std::unique_ptr<Producer> make_elf_producer(Input& input, const ConversionRequest& request) {
    return std::make_unique<ElfProducer>(input, request);
}

}  // namespace kovalde
