// The readers of the input formats: each gives its data to the run as ranges at addresses.

#include <algorithm>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/formats/elf_reader.h"
#include "core/formats/hex_number.h"
#include "core/formats/hex_reader.h"
#include "core/formats/srec_reader.h"
#include "core/formats/ti_txt_reader.h"
#include "core/image/text_scan.h"
#include "core/run/content_hash.h"
#include "core/run/conversion_failure.h"
#include "core/run/file_adapters.h"
#include "core/run/format_table.h"
#include "core/run/pipeline.h"

namespace kovalde {
namespace {

// Raw bytes, streamed: the input is read once, a block at a time, and hashed as it goes. Its
// first byte lies at the base address.
class BinaryInput : public InputReader {
  public:
    BinaryInput(Input& input, std::uint32_t base, std::vector<OutcomeNote>& notes)
        : input_(input), base_(base), notes_(notes) {
        if (input.size) {
            survey_.extent.add(base, base + *input.size);
            survey_.given = *input.size;
        }
    }

    std::optional<std::uint64_t> read(DataSink& sink, const ProgressCallback& progress) override {
        std::vector<std::uint8_t> block(kReadBlockSize);
        ContentHash hash;
        const std::uint64_t room = kAddressSpace - base_;
        std::uint64_t done = 0;
        for (;;) {
            const std::size_t got = read_block(input_, block);
            if (got == 0)
                break;
            const std::uint64_t total = done + got;
            if (input_.size && total > *input_.size)
                throw Failure{OutcomeKind::ReadFailed, "the file grew while it was being read"};
            if (total > room) {
                throw Failure{OutcomeKind::InputTooLarge, address_space_reason(base_, total, true)};
            }
            if (done == 0 && has_elf_magic(block.data(), got))
                notes_.push_back(OutcomeNote::ElfReadAsBinary);
            hash.update(block.data(), got);
            sink.data(done, static_cast<std::uint32_t>(base_ + done), block.data(), got);
            done = total;
            if (progress)
                progress(total);
        }
        // A regular file that ends early was cut short under us: its end is not the image's end.
        if (input_.size && done != *input_.size)
            throw Failure{OutcomeKind::ReadFailed, "the file shrank while it was being read"};
        if (!input_.size)
            return std::nullopt;
        return hash.digest();
    }

  private:
    Input& input_;
    std::uint32_t base_;
    std::vector<OutcomeNote>& notes_;
};

// Passes reads on and takes the digest of the whole file on the way, as long as the reads go
// forward through it: the bytes between two reads (headers, padding between segments) are read
// and hashed in passing, and digest() reads what follows the last read. A read that goes back
// makes the digest unusable. The one hashing wrapper of the readers: an ELF file's segments, and
// the first reading of a text.
class InOrderHashingSource : public ByteSource {
  public:
    explicit InOrderHashingSource(ByteSource& source) : source_(source) {}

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

    // How far the reads have gone, and the digest of that much, when every read went forward.
    std::uint64_t hashed() const { return hashed_; }
    std::optional<std::uint64_t> digest_so_far() const {
        if (!in_order_)
            return std::nullopt;
        return hash_.digest();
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
    std::vector<std::uint8_t> gap_ = std::vector<std::uint8_t>(kReadBlockSize);
    ContentHash hash_;
    std::uint64_t hashed_ = 0;
    bool in_order_ = true;
};

// Passes reads on, and reports to `progress` how many bytes they have taken so far.
class ReportingSource : public ByteSource {
  public:
    ReportingSource(ByteSource& source, const ProgressCallback& progress)
        : source_(source), progress_(progress) {}

    std::uint64_t size() const override { return source_.size(); }
    void read_at(std::uint64_t offset, void* buffer, std::size_t size) override {
        source_.read_at(offset, buffer, size);
        read_ += size;
        if (progress_)
            progress_(std::min(read_, source_.size()));
    }

  private:
    ByteSource& source_;
    const ProgressCallback& progress_;
    std::uint64_t read_ = 0;
};

// Passes reads on and hashes what they return, in the order read.
class ReadOrderHashingSource : public ByteSource {
  public:
    explicit ReadOrderHashingSource(ByteSource& source) : source_(source) {}

    std::uint64_t size() const override { return source_.size(); }
    void read_at(std::uint64_t offset, void* buffer, std::size_t size) override {
        source_.read_at(offset, buffer, size);
        hash_.update(buffer, size);
    }
    std::uint64_t digest() const { return hash_.digest(); }

  private:
    ByteSource& source_;
    ContentHash hash_;
};

bool same_image(const ElfImage& a, const ElfImage& b) {
    const auto same_segment = [](const ElfSegment& x, const ElfSegment& y) {
        return x.address == y.address && x.file_offset == y.file_offset &&
               x.file_size == y.file_size && x.index == y.index;
    };
    return a.entry == b.entry && std::equal(a.segments.begin(), a.segments.end(),
                                            b.segments.begin(), b.segments.end(), same_segment);
}

// An ELF file's loadable segments, each at its physical address. The digest of the whole file is
// taken while the segments are read when they lie in the file in the order of their addresses (as
// linkers place them). Otherwise it comes from a reading of its own first, and the bytes converted
// are hashed as they are read and held to the segments read again in the same order, so that a
// change made and undone meanwhile is seen too. Either way the headers are read again afterwards:
// a file whose segments changed under the run is a read error.
class ElfInput : public InputReader {
  public:
    explicit ElfInput(Input& input)
        : input_(input),
          source_(input.readable(), input.size.value_or(0)),
          image_(read_elf(source_)) {
        survey_.byte_order = image_.big_endian ? ByteOrder::Big : ByteOrder::Little;
        for (const auto& segment : image_.segments) {
            survey_.extent.add(segment.address, segment.address + segment.file_size);
            survey_.given += segment.file_size;
        }
        if (image_.entry > 0xFFFFFFFF) {
            entry_error_ = "e_entry 0x" + hex_number(image_.entry) +
                           " lies past 4 GiB, where no start address record reaches";
        } else if (image_.entry != 0) {
            survey_.start = static_cast<std::uint32_t>(image_.entry);
        }
    }

    // Why the entry point cannot be a start address, when it lies past 4 GiB.
    const std::string& entry_error() const { return entry_error_; }

    std::optional<std::uint64_t> read(DataSink& sink, const ProgressCallback& progress) override {
        std::optional<std::uint64_t> digest;
        InOrderHashingSource hashing(source_);
        if (in_file_order()) {
            give_segments(hashing, sink);
            digest = hashing.digest();
        } else {
            std::vector<std::uint8_t> block(kReadBlockSize);
            digest = input_digest(input_, block);
            ReportingSource reporting(source_, progress);
            ReadOrderHashingSource converted(reporting);
            give_segments(converted, sink);
            if (converted.digest() != segments_digest())
                throw_changed();
        }
        confirm_headers();
        if (progress)
            progress(source_.size());
        return digest;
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

    void give_segments(ByteSource& source, DataSink& sink) {
        std::vector<std::uint8_t> block(kReadBlockSize);
        for (const auto& segment : image_.segments) {
            for (std::uint64_t done = 0; done < segment.file_size;) {
                const auto count = static_cast<std::size_t>(
                    std::min<std::uint64_t>(block.size(), segment.file_size - done));
                source.read_at(segment.file_offset + done, block.data(), count);
                sink.data(segment.index, static_cast<std::uint32_t>(segment.address + done),
                          block.data(), count);
                done += count;
            }
        }
    }

    // The segments' bytes in the order that the output takes them.
    std::uint64_t segments_digest() {
        struct Nowhere : DataSink {
            void data(std::uint64_t, std::uint32_t, const std::uint8_t*, std::size_t) override {}
        } nowhere;
        ReadOrderHashingSource again(source_);
        give_segments(again, nowhere);
        return again.digest();
    }

    void confirm_headers() {
        try {
            if (!same_image(read_elf(source_), image_))
                throw_changed();
        } catch (const ElfError&) {
            throw_changed();
        }
    }

    Input& input_;
    FileByteSource source_;
    ElfImage image_;
    std::string entry_error_;
};

// Feeds a whole text to a format's reader, a block at a time; returns whether text follows the
// end record. After the end record, reads on only until it finds such text.
template <typename Reader>
bool feed_text(ByteSource& text, Reader& reader) {
    std::vector<char> block(kReadBlockSize);
    const std::uint64_t size = text.size();
    for (std::uint64_t done = 0; done < size && !reader.text_after_end();) {
        const auto count =
            static_cast<std::size_t>(std::min<std::uint64_t>(block.size(), size - done));
        text.read_at(done, block.data(), count);
        reader.feed(block.data(), count);
        done += count;
    }
    reader.finish();
    return reader.text_after_end();
}

// Intel HEX text, as TextInput reads it.
struct HexText {
    using Reader = HexReader;
    using Error = HexReadError;
    // Nothing after the end record is read.
    static bool records_after_end(const Reader&) { return false; }
};

// Motorola S-record text, as TextInput reads it. A termination record that holds 0 gives the
// start address 0, as srec_cat and objcopy read it (and move it with the data).
struct SrecText {
    using Reader = SrecReader;
    using Error = SrecReadError;
    static bool records_after_end(const Reader& reader) { return reader.records_after_end(); }
};

// TI-TXT text, as TextInput reads it: it has no start address and nothing after its q.
struct TiTxtText {
    using Reader = TiTxtReader;
    using Error = TiTxtReadError;
    static bool records_after_end(const Reader&) { return false; }
};

// Gives what a text's first reading finds to its survey, and its data to the sink that writes
// the output in the same pass. A text gives a few bytes a line: data that continues the data
// before it is gathered into runs of up to 64 KiB, and both take a run at a time. The survey
// finds in runs what it finds in lines: only a run's first line can start below the data before
// it, and data below the base, which the survey refuses naming its line, is given on its own.
class FirstReading : public DataSink {
  public:
    FirstReading(TextScan& scan, FirstReadingSink& sink, std::optional<std::uint32_t> base)
        : scan_(scan), sink_(sink), base_(base) {}

    void data(std::uint64_t line, std::uint32_t address, const std::uint8_t* bytes,
              std::size_t size) override {
        if (run_size_ > 0 && address == std::uint64_t{run_address_} + run_size_ &&
            size <= run_.size() - run_size_) {
            std::memcpy(run_.data() + run_size_, bytes, size);
            run_size_ += size;
            return;
        }
        give_run();
        if (size > run_.size() || (base_ && address < *base_)) {
            give(line, address, bytes, size);
            return;
        }
        std::memcpy(run_.data(), bytes, size);
        run_size_ = size;
        run_address_ = address;
        run_line_ = line;
    }
    void start_address(std::uint64_t line, const StartAddress& start) override {
        scan_.start_address(line, start);
    }

    // Gives the run gathered so far. Call it once the reading has given all of its data.
    void give_run() {
        if (run_size_ == 0)
            return;
        const std::size_t size = run_size_;
        run_size_ = 0;
        give(run_line_, run_address_, run_.data(), size);
    }

  private:
    void give(std::uint64_t line, std::uint32_t address, const std::uint8_t* bytes,
              std::size_t size) {
        scan_.data(line, address, bytes, size);
        sink_.data(line, address, bytes, size);
    }

    TextScan& scan_;
    FirstReadingSink& sink_;
    std::optional<std::uint32_t> base_;
    std::vector<std::uint8_t> run_ = std::vector<std::uint8_t>(kReadBlockSize);
    std::size_t run_size_ = 0;
    std::uint32_t run_address_ = 0;
    std::uint64_t run_line_ = 0;
};

// A text format read once or twice: the first reading, when the reader is made, checks the whole
// text, surveys its data and takes the input's digest, and may give the data to a sink that
// writes the output as it goes (ReaderOptions::first_sink). Otherwise the second gives the data,
// and is hashed as it goes and held to the first, so that a change made and undone meanwhile is
// seen too. Data given twice that differs, which a binary image or the image of a text that goes
// back finds, is this format's read error that names both lines, when the file did not change;
// otherwise the file's change is the error.
template <typename Format>
class TextInput : public InputReader {
  public:
    // With options.start_needed, start address records that differ are this format's read error.
    TextInput(Input& input, const ReaderOptions& options, std::vector<OutcomeNote>& notes)
        : source_(input.readable(), input.size.value_or(0)), first_sink_(options.first_sink) {
        // The first reading goes forward from the start: it takes the whole text's digest. It
        // checks every line, and finds where the data lies and the start address; with a base,
        // data below it is refused, naming its line.
        const ProgressCallback no_progress;
        ReportingSource reporting(source_, first_sink_ ? options.progress : no_progress);
        InOrderHashingSource hashing(reporting);
        TextScan scan(options.base);
        std::optional<FirstReading> both;
        if (first_sink_) {
            first_sink_->begin();
            both.emplace(scan, *first_sink_, options.base);
        }
        typename Format::Reader reader(both ? static_cast<DataSink&>(*both) : scan);
        bool text_after_end = false;
        try {
            text_after_end = feed_text(hashing, reader);
            if (both)
                both->give_run();
        } catch (const typename Format::Error&) {
            confirm_read_so_far(hashing);
            throw;
        } catch (const ImageLayoutError&) {
            confirm_read_so_far(hashing);
            throw;
        }
        if (Format::records_after_end(reader))
            notes.push_back(OutcomeNote::DataAfterEnd);
        if (text_after_end)
            notes.push_back(OutcomeNote::TextAfterEnd);
        if (scan.end_address_unused && !scan.end_address_unused->disputed)
            notes.push_back(OutcomeNote::EndAddressUnused);
        digest_ = hashing.digest().value();
        if (first_sink_)
            first_sink_->end();
        survey_.extent = scan.extent;
        survey_.given = scan.given;
        if (scan.start)
            survey_.start = scan.start->linear();
        survey_.start_conflict = scan.start_conflict;
        survey_.goes_back = scan.goes_back;
        if (options.start_needed && scan.start_conflict)
            throw typename Format::Error(scan.start_conflict->line,
                                         start_conflict_reason(*scan.start_conflict));
        if (options.start_needed && scan.end_address_unused && scan.end_address_unused->disputed)
            throw typename Format::Error(scan.end_address_unused->line,
                                         end_address_reason(*scan.end_address_unused));
    }

    std::optional<std::uint64_t> read(DataSink& sink, const ProgressCallback& progress) override {
        if (&sink != first_sink_) {
            ReportingSource reporting(source_, progress);
            give_again(reporting, sink);
        }
        if (progress)
            progress(source_.size());
        return digest_;
    }

  private:
    // A text that changed while it was first read may show a line that it never held whole: what
    // was read so far is read once more, and if it differs, the change is the error.
    void confirm_read_so_far(const InOrderHashingSource& hashing) {
        std::vector<std::uint8_t> block(kReadBlockSize);
        ContentHash again;
        for (std::uint64_t done = 0; done < hashing.hashed();) {
            const auto count = static_cast<std::size_t>(
                std::min<std::uint64_t>(block.size(), hashing.hashed() - done));
            source_.read_at(done, block.data(), count);
            again.update(block.data(), count);
            done += count;
        }
        const std::optional<std::uint64_t> before = hashing.digest_so_far();
        if (before && again.digest() != *before)
            throw_changed();
    }

    void give(ByteSource& text, DataSink& sink) {
        typename Format::Reader reader(sink);
        feed_text(text, reader);
    }

    // Gives the whole text to `sink` once more, hashed as it goes and held to the first reading: a
    // line that the first reading took and this one refuses, or another digest, is a change of
    // the file. Data given twice that differs (a DataConflictError from the sink) is this format's
    // read error that names both lines, when the file did not change.
    void give_again(ByteSource& text, DataSink& sink) {
        InOrderHashingSource hashing(text);
        try {
            give(hashing, sink);
            if (hashing.digest() != digest_)
                throw InputChangedError("the text differs from its first reading");
        } catch (const typename Format::Error& error) {
            throw InputChangedError(std::string("a line that the first reading took: ") +
                                    error.what());
        } catch (const DataConflictError& conflict) {
            // The digest of what this reading took, and of the rest of the text as it is now.
            if (hashing.digest() != digest_)
                throw InputChangedError("the text differs from its first reading");
            throw typename Format::Error(conflict.line,
                                         "data at 0x" + hex_number(conflict.address, 8) + " is " +
                                             hex_number(conflict.now, 2) + ", but line " +
                                             std::to_string(first_giver(conflict)) + " gave it " +
                                             hex_number(conflict.before, 2));
        }
    }

    // The first line that gives the address of a conflict, found by one more reading: the image
    // keeps which bytes were given, not by whom, so this is looked up only when it is needed.
    std::uint64_t first_giver(const DataConflictError& conflict) {
        struct Finder : DataSink {
            explicit Finder(std::uint64_t address) : address(address) {}
            void data(std::uint64_t line, std::uint32_t at, const std::uint8_t*,
                      std::size_t size) override {
                if (found == 0 && at <= address && address < std::uint64_t{at} + size)
                    found = line;
            }
            std::uint64_t address;
            std::uint64_t found = 0;
        } finder(conflict.address);
        try {
            give(source_, finder);
        } catch (const typename Format::Error& error) {
            throw InputChangedError(std::string("a line that the first reading took: ") +
                                    error.what());
        }
        if (finder.found == 0 || finder.found >= conflict.line)
            throw InputChangedError("the data at 0x" + hex_number(conflict.address, 8) + " moved");
        return finder.found;
    }

    FileByteSource source_;
    FirstReadingSink* first_sink_;
    std::uint64_t digest_ = 0;
};

}  // namespace

std::unique_ptr<InputReader> make_binary_reader(Input& input, const ReaderOptions& options,
                                                std::vector<OutcomeNote>& notes) {
    if (options.extent_needed && !input.size) {
        // Read from the start of the copy, which has just been written.
        make_random_access(input);
        failing_as(OutcomeKind::ReadFailed, [&] { input.readable().rewind(); });
    }
    return std::make_unique<BinaryInput>(input, options.address, notes);
}

std::unique_ptr<InputReader> make_elf_reader(Input& input, const ReaderOptions& options,
                                             std::vector<OutcomeNote>&) {
    make_random_access(input);
    auto reader = std::make_unique<ElfInput>(input);
    if (!reader->entry_error().empty() && options.start_needed)
        throw ElfError(reader->entry_error());
    return reader;
}

std::unique_ptr<InputReader> make_hex_reader(Input& input, const ReaderOptions& options,
                                             std::vector<OutcomeNote>& notes) {
    make_random_access(input);
    return std::make_unique<TextInput<HexText>>(input, options, notes);
}

std::unique_ptr<InputReader> make_srec_reader(Input& input, const ReaderOptions& options,
                                              std::vector<OutcomeNote>& notes) {
    make_random_access(input);
    return std::make_unique<TextInput<SrecText>>(input, options, notes);
}

ReaderOptions streaming_options(const RunInput& input, const RunOutput& output) {
    const OutputNeeds needs = output_needs(output.format);
    ReaderOptions options;
    options.address = input.address.value_or(0);
    if (needs.image)
        options.base = output.image.base;
    options.extent_needed = needs.extent;
    options.start_needed = needs.start && !output.start;
    return options;
}

std::unique_ptr<InputReader> make_ti_txt_reader(Input& input, const ReaderOptions& options,
                                                std::vector<OutcomeNote>& notes) {
    make_random_access(input);
    return std::make_unique<TextInput<TiTxtText>>(input, options, notes);
}

void tell_seen(const ConversionRequest& request, std::size_t index, InputFormat format,
               FormatReason reason, const Input& input, const DataSurvey& survey) {
    if (!request.seen)
        return;
    InputSeen seen;
    seen.index = index;
    seen.format = format;
    seen.reason = reason;
    seen.size = input.size;
    seen.begin = survey.extent.begin;
    seen.end = survey.extent.end;
    seen.given = survey.given;
    seen.start = survey.start;
    request.seen(seen);
}

std::unique_ptr<InputReader> make_input_reader(Input& input, InputFormat format,
                                               const ReaderOptions& options,
                                               std::vector<OutcomeNote>& notes) {
    return format_row(format).reader(input, options, notes);
}

}  // namespace kovalde
