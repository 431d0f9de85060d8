#include <algorithm>
#include <vector>

#include "core/content_hash.h"
#include "core/conversion_failure.h"
#include "core/file_adapters.h"
#include "core/hex_to_binary.h"
#include "core/producer.h"

namespace kovalde {
namespace {

// Passes reads on, and hashes those that follow one another from the start: the first reading of
// a text, which goes from its start to its end record, gives the input's digest on the way.
class HashingSource : public ByteSource {
  public:
    explicit HashingSource(ByteSource& source) : source_(source) {}

    std::uint64_t size() const override { return source_.size(); }
    void read_at(std::uint64_t offset, void* buffer, std::size_t size) override {
        source_.read_at(offset, buffer, size);
        if (offset == hashed_) {
            hash_.update(buffer, size);
            hashed_ += size;
        }
    }

    // The digest of the whole source, reading what the reads so far left out.
    std::uint64_t digest() {
        std::vector<std::uint8_t> block(kReadBlockSize);
        while (hashed_ < size()) {
            const auto count =
                static_cast<std::size_t>(std::min<std::uint64_t>(block.size(), size() - hashed_));
            read_at(hashed_, block.data(), count);
        }
        return hash_.digest();
    }

  private:
    ByteSource& source_;
    ContentHash hash_;
    std::uint64_t hashed_ = 0;
};

// Passes reads on, and tells how far into the text they have come.
class ReportingSource : public ByteSource {
  public:
    ReportingSource(ByteSource& source, const ProgressCallback& progress)
        : source_(source), progress_(progress) {}

    std::uint64_t size() const override { return source_.size(); }
    void read_at(std::uint64_t offset, void* buffer, std::size_t size) override {
        source_.read_at(offset, buffer, size);
        if (progress_ && offset + size > reached_) {
            reached_ = offset + size;
            progress_(reached_);
        }
    }

  private:
    ByteSource& source_;
    const ProgressCallback& progress_;
    std::uint64_t reached_ = 0;
};

// The first reading of the text, which also takes the input's digest.
HexImagePlan plan_and_hash(ByteSource& source, const BinaryImageOptions& options,
                           std::uint64_t& digest) {
    HashingSource hashing(source);
    HexImagePlan plan = plan_hex_image(hashing, options);
    digest = hashing.digest();
    return plan;
}

// Intel HEX text to a binary image, in two readings: the first, here, checks the text and plans
// the image, and takes the input's digest; the second writes it.
class HexToBinary : public Producer {
  public:
    HexToBinary(Input& input, const ConversionRequest& request, std::vector<OutcomeNote>& notes)
        : source_(input.readable(), input.size.value_or(0)),
          plan_(plan_and_hash(source_, request.image, digest_)) {
        if (plan_.text_after_end)
            notes.push_back(OutcomeNote::TextAfterEnd);
    }

    bool writes_image() const override { return true; }

    // The text is hashed as this reading takes it, and must give the first reading's digest: a
    // change made and undone meanwhile is seen too. Data given twice that differs is found by this
    // reading alone, so it counts as the file's own fault only when the file did not change.
    std::optional<std::uint64_t> write(fs::File& output,
                                       const ProgressCallback& progress) override {
        FileOutput image(output);
        ReportingSource reporting(source_, progress);
        HashingSource converted(reporting);
        try {
            write_hex_image(converted, plan_, image);
        } catch (const HexReadError&) {
            if (converted.digest() != digest_)
                throw InputChangedError("the text differs from its first reading");
            throw;
        }
        if (converted.digest() != digest_)
            throw InputChangedError("the text differs from its first reading");
        if (progress)
            progress(source_.size());
        return digest_;
    }

  private:
    std::uint64_t digest_ = 0;
    FileByteSource source_;
    HexImagePlan plan_;
};

}  // namespace

std::unique_ptr<Producer> make_hex_to_binary(Input& input, const ConversionRequest& request,
                                             std::vector<OutcomeNote>& notes) {
    return std::make_unique<HexToBinary>(input, request, notes);
}

}  // namespace kovalde
