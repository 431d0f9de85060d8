/*
 * Merges the inputs of a run into one image held in a temporary file, and applies the offset,
 * crop, fill, checksums and LPC word to it. The constructor does all of this: it checks the steps,
 * reads each input through a StoreSink into the ImageStore, shapes the result and fills in the
 * survey. read() then streams the finished image in address order, and confirm() goes back to the
 * inputs to see whether they changed since. The index of an input ties the parts together: it tags
 * the stored bytes, selects the Read record and finds the names for a conflict message.
 */
#include "core/run/image_source.h"

#include <algorithm>
#include <array>
#include <string>
#include <utility>

#include "core/formats/hex_number.h"
#include "core/run/byte_steps.h"
#include "core/run/conversion_input.h"
#include "core/run/file_adapters.h"
#include "core/run/format_recognition.h"

namespace kovalde {
namespace {

constexpr std::uint64_t kLastAddress = kAddressSpaceEnd - 1;

std::string address_text(std::uint64_t address) {
    return "0x" + hex_number(address, 8);
}

// Sets no culprit: where one input is at fault for its data, the code throws its own Failure with
// Culprit::Input instead.
[[noreturn]] void refuse(std::string reason) {
    throw Failure{OutcomeKind::ImageRefused, std::move(reason)};
}

std::string range_text(const AddressRange& range) {
    return address_text(range.first) + " to " + address_text(range.last);
}

// Compares `size` bytes from `at` with a range whose last address is included. Four bytes at 0xFFC
// end just before a range that starts at 0x1000, since 0xFFC + 4 is not greater than 0x1000; at
// 0xFFE they reach 0x1002 and overlap it.
bool overlaps(std::uint64_t at, std::uint64_t size, std::uint64_t first, std::uint64_t last) {
    return at <= last && at + size > first;
}

// A range that passes has a last address below 4 GiB, so the later `last + 1` and `last - first +
// 1` cannot wrap in 64 bits.
void check_range(const AddressRange& range, const std::string& what) {
    if (range.first > range.last)
        refuse("the " + what + " range " + range_text(range) + " ends before it starts");
    if (range.last > kLastAddress)
        refuse("the " + what + " range " + range_text(range) + " goes past 4 GiB");
}

// What a value written in at `at` (`size` bytes, by `what`) would do to the checksums written
// before it: one whose range it falls in would no longer be true of the bytes written, and one
// whose bytes it covers would be lost.
void check_after_checksums(const std::vector<ChecksumStep>& before, std::uint64_t at,
                           std::uint64_t size, const std::string& what) {
    for (const ChecksumStep& earlier : before) {
        const std::string name = checksum_name(earlier.kind);
        if (overlaps(at, size, earlier.at, earlier.at + checksum_width(earlier.kind) - 1))
            refuse(what + " would overwrite the " + name + " stored at " +
                   address_text(earlier.at));
        if (overlaps(at, size, earlier.range.first, earlier.range.last))
            refuse(what + " lies in the range " + range_text(earlier.range) + " of the " + name +
                   " at " + address_text(earlier.at) +
                   ", which is computed first and would not be true of the bytes written");
    }
}

// Everything about the steps that can be known before any input is read.
void check_steps(const ImageSteps& steps) {
    if (steps.crop)
        check_range(*steps.crop, "crop");
    if (steps.fill_range)
        check_range(*steps.fill_range, "fill");
    // Walks with an iterator because each step is also compared with the steps before it, which
    // are the part of the list from begin() up to `step`.
    for (auto step = steps.checksums.begin(); step != steps.checksums.end(); ++step) {
        const std::string name = checksum_name(step->kind);
        check_range(step->range, name);
        const std::uint64_t width = checksum_width(step->kind);
        // The width is subtracted from the limit rather than added to the address, so a huge
        // address cannot wrap round and pass. The overlap tests below rely on this having been
        // checked.
        if (step->at > kAddressSpaceEnd - width)
            refuse("the " + name + " at " + address_text(step->at) + " goes past 4 GiB");
        // Stored just below the range, its last bytes fall into it.
        if (overlaps(step->at, width, step->range.first, step->range.last))
            refuse("the " + name + " at " + address_text(step->at) +
                   (step->at < step->range.first ? " runs into" : " lies inside") +
                   " its own range " + range_text(step->range));
        // Both ends belong to the range: 0x0 to 0xFF holds 256 bytes, which is 64 whole words,
        // while 0x0 to 0xFE holds 255 and is refused for the STM32 CRC.
        const std::uint64_t size = step->range.last - step->range.first + 1;
        if (step->kind == ChecksumKind::Crc32Stm32 && size % 4 != 0)
            refuse("the STM32 CRC takes whole 32-bit words, and the range " +
                   range_text(step->range) + " holds " + std::to_string(size) + " bytes");
        // Order matters here. A first checksum over 0x0 to 0xFF stored at 0x100 may be covered by
        // a second one over 0x0 to 0x103 stored at 0x104. The other way round is refused, since
        // the value at 0x100 would change bytes already summed.
        check_after_checksums({steps.checksums.begin(), step}, step->at, width,
                              "the " + name + " at " + address_text(step->at));
    }
    check_byte_steps(steps);
    // Only a table address that was asked for can be checked this early. Without one the table
    // starts where the image does, so lpc_checksum() repeats the test once the data is known. The
    // 32 bytes are eight words of four bytes.
    if (steps.lpc && steps.lpc->at && *steps.lpc->at > kAddressSpaceEnd - 32)
        refuse("the LPC vector table at " + address_text(*steps.lpc->at) + " goes past 4 GiB");
}

// Puts one input's data into the image, moved by the offset.
class StoreSink : public DataSink {
  public:
    StoreSink(ImageStore& store, std::size_t source, std::int64_t offset)
        : store_(store), source_(source), offset_(offset) {}

    void data(std::uint64_t origin, std::uint32_t address, const std::uint8_t* bytes,
              std::size_t size) override {
        // Signed 64-bit arithmetic lets a result below 0 show as negative: data at 0x1000 with an
        // offset of -0x2000 gives -0x1000 and is refused, where 32-bit arithmetic would wrap to a
        // high address.
        const std::int64_t moved = std::int64_t{address} + offset_;
        // The input whose data the offset moves out is the one named.
        if (moved < 0)
            throw Failure{OutcomeKind::ImageRefused,
                          "the offset moves the data at " + address_text(address) + " below 0",
                          Culprit::Input};
        const auto to = static_cast<std::uint64_t>(moved);
        if (to + size > kAddressSpaceEnd)
            throw Failure{OutcomeKind::ImageRefused,
                          "the offset moves the data at " + address_text(address) + " to " +
                              address_text(to) + ", past 4 GiB with its " + std::to_string(size) +
                              " bytes",
                          Culprit::Input};
        // The store reports addresses after the move, but the reader looks the address up in its
        // own text, so the offset is taken off again. With an offset of 0x8000000, a conflict at
        // 0x8000100 is passed on as 0x100. Unsigned subtraction also undoes a negative offset.
        try {
            store_.put(to, bytes, size, source_);
        } catch (const ImageConflictError& conflict) {
            // Within one input: the reader names the lines or segments where it can.
            if (conflict.earlier == source_)
                throw DataConflictError(origin,
                                        conflict.address - static_cast<std::uint64_t>(offset_),
                                        conflict.now, conflict.before);
            // A conflict between two inputs goes on to read_input(), which has the names of both.
            throw;
        }
    }

  private:
    ImageStore& store_;
    std::size_t source_;
    std::int64_t offset_;
};

}  // namespace

// What the last comparison needs of an input that was read: standard input stays open (it
// cannot be opened again); a file is opened again by its name.
struct ImageSource::Read {
    std::optional<Input> kept;
    std::optional<std::uint64_t> size;
    std::array<std::int64_t, 3> stamp{};
    // Empty when the reader could give no digest, as for raw binary of unknown size; confirm()
    // then passes over this input.
    std::optional<std::uint64_t> digest;
};

ImageSource::ImageSource(const ConversionRequest& request, RunPlace& place,
                         const std::function<bool(const fs::File&)>& is_output,
                         std::vector<OutcomeNote>& notes)
    : request_(request), place_(place), notes_(notes) {
    // Comes first so that steps that cannot work are refused before a temporary file is made or an
    // input is opened.
    check_steps(request.steps);
    scratch_ = failing_as(OutcomeKind::CreateFailed, [] { return fs::File::create_anonymous(); });
    scratch_output_ = std::make_unique<FileOutput>(scratch_);
    store_ = std::make_unique<ImageStore>(*scratch_output_);
    try {
        read_inputs(is_output);
        // Reading leaves the place at the last input, but the steps work on the merged image, so
        // it is set back.
        place_.input = 0;
        shape();
    } catch (const OutputWriteError& error) {
        // A full or size-limited folder for temporary files.
        throw Failure{OutcomeKind::WriteFailed, fs::temporary_folder_name() + ": " + error.what()};
    }
    const unsigned swap = request_.steps.swap_bytes;
    // Runs are half-open, and both ends must be multiples of the swap width, or a word would lack
    // some of its bytes. With a width of 4, a run from 0x100 up to 0x106 is refused because 0x106
    // leaves 2 over. The same pass counts the stored bytes, which the survey and the progress in
    // read() use.
    store_->for_each_run([&](std::uint64_t lo, std::uint64_t hi) {
        stored_ += hi - lo;
        if (swap != 0 && (lo % swap != 0 || hi % swap != 0))
            refuse(partial_words_reason(lo, hi - 1, swap));
    });
    if (const auto& split = request_.steps.split) {
        // The bytes kept of each run, and where they go.
        store_->for_each_run([&](std::uint64_t lo, std::uint64_t hi) {
            // The first address in the run whose remainder is `keep`. With every = 4, keep = 1 and
            // lo = 0x102, the remainder is 2, so (1 + 4 - 2) % 4 = 3 is added and gives 0x105.
            // Adding `every` first keeps the unsigned difference from going below 0.
            const std::uint64_t first =
                lo + (split->keep + split->every - lo % split->every) % split->every;
            // A run shorter than `every` may hold no byte that is kept.
            if (first >= hi)
                return;
            // Steps on from `first` in whole strides without reaching `hi`. With first = 0x105 and
            // hi = 0x10C this gives 0x109. Divided by 4, the two kept bytes land at 0x41 and 0x42,
            // so the extent ends at 0x43 and `given` grows by 2.
            const std::uint64_t last = first + (hi - 1 - first) / split->every * split->every;
            survey_.extent.add(first / split->every, last / split->every + 1);
            survey_.given += (last - first) / split->every + 1;
        });
    } else {
        survey_.extent = store_->extent();
        survey_.given = stored_;
    }
    survey_.start = start_;
    survey_.byte_orders_differ = byte_orders_differ_;
    // After a disagreement byte_order_ merely holds what the last input said, so it is not passed
    // on.
    if (!byte_orders_differ_)
        survey_.byte_order = byte_order_;
}

// Defined here because the header only declares Read, and destroying the vector of them needs the
// complete type.
ImageSource::~ImageSource() = default;

void ImageSource::read_inputs(const std::function<bool(const fs::File&)>& is_output) {
    reads_.resize(request_.inputs.size());
    std::uint64_t done = 0;  // bytes of the inputs before, for the progress
    for (std::size_t i = 0; i < request_.inputs.size(); ++i) {
        place_.input = i;
        read_input(i, is_output, done);
        done = input_size_;
    }
    // The offset is applied to the start address only after the last input, because take_start()
    // compares the addresses as the inputs state them. Moving it earlier would make a second input
    // with the same start look different.
    if (!start_ || request_.output.start || !output_needs(request_.output.format).start)
        return;
    const std::int64_t moved = std::int64_t{*start_} + request_.steps.offset;
    if (moved < 0 || moved > static_cast<std::int64_t>(kLastAddress))
        refuse("the offset moves the start address " + address_text(*start_) +
               " out of the 32-bit address space");
    start_ = static_cast<std::uint32_t>(moved);
}

void ImageSource::read_input(std::size_t index,
                             const std::function<bool(const fs::File&)>& is_output,
                             std::uint64_t done) {
    const RunInput& spec = request_.inputs[index];
    Input input = open_input(spec.path, spec.from_standard_input);
    // Checked before any of the input's data goes into the image.
    if (is_output(input.file))
        throw Failure{OutcomeKind::OutputIsInput, {}};
    const auto [format, reason] = recognise_format(spec, input);
    place_.by_content = reason == FormatReason::Content ? std::optional(format) : std::nullopt;
    if (request_.output.report)
        request_.output.report->read_as(format);
    // A single raw binary without an address is placed at 0, but in a merge that would be a guess
    // about where it belongs, so the address must be given.
    const bool merge = request_.inputs.size() > 1;
    if (format == InputFormat::Binary) {
        if (merge && !spec.address)
            throw Failure{OutcomeKind::ImageRefused,
                          "raw binary (" + reason_words(reason) +
                              "), which needs the address of its first byte (--at)",
                          Culprit::Input};
        refuse_too_large(input, spec.address.value_or(0));
    }

    ReaderOptions options;
    options.address = spec.address.value_or(0);
    // A report has no start address to write; nor has an output that keeps none.
    const bool start_kept = output_needs(request_.output.format).start;
    options.start_needed = start_kept && !request_.output.start && !request_.output.report;
    const std::unique_ptr<InputReader> reader = make_input_reader(input, format, options, notes_);
    tell_seen(request_, index, format, reason, input, reader->survey());
    // With no start address kept, start_needed is false and the reader does not fail on differing
    // start records; the run goes on with a note instead.
    if (!start_kept && reader->survey().start_conflict)
        notes_.push_back(OutcomeNote::StartDropped);
    take_start(index, reader->survey());
    if (const auto order = reader->survey().byte_order) {
        // Once set, the flag stays set, even if later inputs agree with each other. Inputs that
        // state no byte order do not count as a disagreement.
        byte_orders_differ_ = byte_orders_differ_ || (byte_order_ && *byte_order_ != *order);
        byte_order_ = order;
    }

    StoreSink sink(*store_, index, request_.steps.offset);
    // Each reader counts from 0, so the bytes of the inputs before it are added to keep the
    // progress moving on across the whole run.
    const ProgressCallback progress = [&](std::uint64_t read) {
        if (request_.progress)
            request_.progress(done + read);
    };
    Read& read = reads_[index];
    try {
        read.digest = reader->read(sink, progress);
    } catch (const ImageConflictError& conflict) {
        // One offset applies to all inputs, so taking it off gives the address as both of them
        // state it.
        const std::uint64_t address =
            conflict.address - static_cast<std::uint64_t>(request_.steps.offset);
        place_.input = conflict.source;
        throw Failure{OutcomeKind::DataConflict, spec.name + " gives " + address_text(address) +
                                                     " the value " + hex_number(conflict.now, 2) +
                                                     ", but " +
                                                     request_.inputs[conflict.earlier].name +
                                                     " gave it " + hex_number(conflict.before, 2)};
    }
    // An input of unknown size adds nothing, so the total can fall short of the bytes really read.
    input_size_ += input.size.value_or(0);
    read.size = input.size;
    read.stamp = input.stamp;
    // Standard input, or a pipe named by its path, cannot be opened again: what was read is kept,
    // in its copy where it was copied, and compared there.
    if (spec.from_standard_input || input.copy)
        read.kept.emplace(std::move(input));
}

// The start address of the one input that has one, or the one asked for.
void ImageSource::take_start(std::size_t index, const DataSurvey& survey) {
    // An output that keeps no start address has none to choose.
    if (request_.output.start || !output_needs(request_.output.format).start)
        return;
    // Inputs that give the same start address agree; start_from_ stays with the first of them, for
    // the message below.
    if (!survey.start || survey.start == start_)
        return;
    if (start_)
        refuse(request_.inputs[start_from_].name + " starts at " + address_text(*start_) + ", " +
               request_.inputs[index].name + " at " + address_text(*survey.start) +
               ": one start address is needed (--start chooses)");
    start_ = survey.start;
    start_from_ = index;
}

// The crop and the fill, the checksums and the LPC word, on the image as the merge and the
// offset left it.
void ImageSource::shape() {
    const ImageSteps& steps = request_.steps;
    if (steps.crop) {
        // The store takes an end that is not included, hence the + 1 here and for the fill.
        // Cropping comes before filling, so a fill range that reaches outside the crop is not cut
        // back.
        store_->keep_only(steps.crop->first, steps.crop->last + 1);
        if (store_->extent().empty())
            refuse("no data lies from " + range_text(*steps.crop) + ": the crop leaves nothing");
    }
    if (steps.fill_range)
        store_->fill(steps.fill_range->first, steps.fill_range->last + 1,
                     request_.output.image.fill);
    // Runs in the order requested, so that a later checksum can cover the stored value of an
    // earlier one, as check_steps() allows.
    for (const ChecksumStep& step : steps.checksums)
        checksum(step);
    if (steps.lpc)
        lpc_checksum(*steps.lpc);
}

void ImageSource::checksum(const ChecksumStep& step) {
    const auto sum = make_checksum(step.kind);
    std::vector<std::uint8_t> block(kReadBlockSize);
    // The 64-bit counter lets a range end at 0xFFFFFFFF: `at` then reaches 0x100000000 and the
    // loop stops, where a 32-bit counter would wrap to 0.
    for (std::uint64_t at = step.range.first; at <= step.range.last;) {
        const auto size = static_cast<std::size_t>(
            std::min<std::uint64_t>(block.size(), step.range.last + 1 - at));
        store_->read(at, block.data(), size, request_.output.image.fill);
        sum->update(block.data(), size);
        at += size;
    }
    const std::uint32_t value = sum->value();
    const std::size_t width = checksum_width(step.kind);
    std::array<std::uint8_t, 4> bytes{};
    for (std::size_t i = 0; i < width; ++i) {
        // For a two-byte value 0x1234, big-endian shifts by 8 and then 0, storing 12 34;
        // little-endian shifts by 0 and then 8, storing 34 12.
        const std::size_t shift = 8 * (request_.steps.big_endian ? width - 1 - i : i);
        bytes[i] = static_cast<std::uint8_t>(value >> shift);
    }
    store_->overwrite(step.at, bytes.data(), width);
}

void ImageSource::lpc_checksum(const LpcStep& step) {
    const DataExtent extent = store_->extent();
    if (!step.at && extent.empty())
        refuse("the image holds no data for an LPC vector table");
    const std::uint64_t at = step.at.value_or(extent.begin);
    if (at > kAddressSpaceEnd - 32)
        refuse("the LPC vector table at " + address_text(at) + " goes past 4 GiB");
    const std::uint64_t word_at = at + 4 * lpc_checksum_index(step.family);
    // All checksums have been written by now, so the LPC word must stay clear of each of their
    // ranges and stored values.
    check_after_checksums(request_.steps.checksums, word_at, 4,
                          "the LPC word at " + address_text(word_at));
    // The result equals the end of the table when no byte is missing; otherwise it is the address
    // named in the message.
    const std::uint64_t missing = store_->first_missing(at, at + 32);
    if (missing != at + 32)
        refuse("the LPC vector table at " + address_text(at) + " has no data at " +
               address_text(missing) + ": all eight words must be given");
    std::array<std::uint8_t, 32> table{};
    store_->read(at, table.data(), table.size(), 0);
    std::array<std::uint32_t, 8> words{};
    // The words are put together, and the result stored, with the lowest byte first whatever
    // big_endian says: bytes 78 56 34 12 become 0x12345678.
    for (std::size_t i = 0; i < words.size(); ++i)
        for (std::size_t k = 0; k < 4; ++k)
            words[i] |= std::uint32_t{table[4 * i + k]} << (8 * k);
    // The namespace has to be written out, because inside this class the plain name finds the
    // member function instead.
    const std::uint32_t word = kovalde::lpc_checksum(words, step.family);
    const std::uint8_t bytes[4] = {
        static_cast<std::uint8_t>(word), static_cast<std::uint8_t>(word >> 8),
        static_cast<std::uint8_t>(word >> 16), static_cast<std::uint8_t>(word >> 24)};
    store_->overwrite(word_at, bytes, 4);
}

// The byte steps, when there are any, come after: the run puts them between this and the writer.
std::optional<std::uint64_t> ImageSource::read(DataSink& sink, const ProgressCallback& progress) {
    std::uint64_t given = 0;
    store_->for_each_piece([&](std::uint64_t address, const std::uint8_t* bytes, std::size_t size) {
        // A merged image has no line or segment to name, so the address also serves as the origin.
        sink.data(address, static_cast<std::uint32_t>(address), bytes, size);
        given += size;
        // Scales the bytes given to the size of the inputs: with 3000 input bytes and 1000 stored,
        // 500 given reports 1500. The test for 0 keeps an empty image from dividing by zero.
        if (progress && stored_ > 0)
            progress(input_size_ * given / stored_);
    });
    return std::nullopt;
}

void ImageSource::confirm() {
    std::vector<std::uint8_t> block(kReadBlockSize);
    for (std::size_t i = 0; i < reads_.size(); ++i) {
        Read& read = reads_[i];
        if (!read.digest)
            continue;
        place_.input = i;
        if (read.kept) {
            check_unchanged(*read.kept, block, *read.digest);
            continue;
        }
        // A file that is gone, or has another name now, changed.
        Input again;
        try {
            again = open_input(request_.inputs[i].path, false);
        } catch (const Failure&) {
            throw_changed();
        }
        // Size and stamp are compared first, which settles most changes without reading; the
        // digest then catches altered contents that left both the same.
        if (again.size != read.size || again.stamp != read.stamp)
            throw_changed();
        check_unchanged(again, block, *read.digest);
    }
}

}  // namespace kovalde
