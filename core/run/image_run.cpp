/*
 * Merges one or more inputs into a single image, carries out the requested steps on it and writes
 * it in the output format. ImageRun::run sets the order: steps checked, inputs opened, the output
 * compared with them, readers made, data merged and shaped, then output planned and written. Data
 * passes from each reader through a StoreSink, which adds the offset, into an ImageStore; crop,
 * fill and checksums therefore work on moved addresses. Failures travel as exceptions, and
 * on_input puts an input's name in front of those that concern it. The digests taken while merging
 * are kept for the comparison made before the commit or before a stream is written.
 */
#include "core/run/image_run.h"

#include <algorithm>
#include <array>
#include <memory>
#include <optional>
#include <string>
#include <utility>

#include "core/formats/elf_reader.h"
#include "core/formats/hex_number.h"
#include "core/formats/hex_reader.h"
#include "core/formats/srec_reader.h"
#include "core/image/image_store.h"
#include "core/run/conversion_failure.h"
#include "core/run/conversion_input.h"
#include "core/run/file_adapters.h"
#include "core/run/format_recognition.h"
#include "core/run/output_target.h"
#include "core/run/pipeline.h"

namespace kovalde {
namespace {

namespace stdfs = std::filesystem;

// The last address that can hold a byte. Ranges in a request include their last address, while the
// store's calls take an end one past it.
constexpr std::uint64_t kLastAddress = kAddressSpaceEnd - 1;

std::string address_text(std::uint64_t address) {
    return "0x" + hex_number(address, 8);
}

[[noreturn]] void refuse(std::string reason) {
    throw Failure{OutcomeKind::ImageRefused, std::move(reason)};
}

// `name: reason`, or the reason alone for an input without a name.
std::string named(const std::string& name, const std::string& reason) {
    if (name.empty())
        return reason;
    return reason.empty() ? name : name + ": " + reason;
}

// Runs a step on one input, so that its failure names that input: its kind is the one the run's
// boundary gives it, its reason starts with the input's name.
template <typename Step>
decltype(auto) on_input(const std::string& name, Step&& step) {
    // ImageConflictError has no handler here: it passes through to merge, which can name both
    // inputs involved.
    try {
        return step();
    } catch (const Failure& failure) {
        throw Failure{failure.kind, named(name, failure.reason)};
    } catch (const HexReadError& error) {
        throw Failure{OutcomeKind::InvalidHex, named(name, error.what())};
    } catch (const SrecReadError& error) {
        throw Failure{OutcomeKind::InvalidSrec, named(name, error.what())};
    } catch (const ElfError& error) {
        throw Failure{OutcomeKind::InvalidElf, named(name, error.what())};
    } catch (const DataConflictError& error) {
        throw Failure{OutcomeKind::DataConflict, named(name, error.what())};
    } catch (const InputChangedError&) {
        throw Failure{OutcomeKind::ReadFailed,
                      named(name, "the file changed while it was being read")};
    } catch (const InputReadError& error) {
        throw Failure{OutcomeKind::ReadFailed, named(name, error.what())};
    }
}

std::vector<ImageInput> inputs_of(const ConversionRequest& request) {
    if (!request.inputs.empty())
        return request.inputs;
    // A plain request becomes a list of one, so the rest of the run handles a single shape. The
    // name is left unset, so failures carry no prefix.
    ImageInput input;
    input.path = request.input;
    input.from_standard_input = request.from_standard_input;
    input.format = request.input_format;
    // The base address is taken over only when the format was stated as binary. An input that
    // merely turns out to be binary has no address, and format_of refuses it.
    if (request.input_format == InputFormat::Binary)
        input.address = request.encoder.base_address;
    return {input};
}

// The format of an open input, as ImageInput says.
InputFormat format_of(const ImageInput& spec, Input& input) {
    // A stated format wins, and the content is not consulted then.
    const InputFormat format =
        spec.format ? *spec.format : recognise_format(spec.path, spec.from_standard_input, input);
    if (format == InputFormat::Binary && !spec.address)
        refuse(spec.format ? "a raw binary input needs the address of its first byte"
                           : "not ELF, Intel HEX (.hex, .ihex, .ihx) nor S-record (.srec, .s19, "
                             ".s28, .s37, .mot), so raw binary, which needs the address of its "
                             "first byte");
    return format;
}

const char* checksum_name(ChecksumKind kind) {
    switch (kind) {
        case ChecksumKind::Crc32:
            return "CRC-32";
        case ChecksumKind::Crc32Stm32:
            return "STM32 CRC";
        case ChecksumKind::Crc16:
            return "CRC-16";
        case ChecksumKind::Sum:
            break;
    }
    return "sum";
}

std::string range_text(const AddressRange& range) {
    return address_text(range.first) + " to " + address_text(range.last);
}

void check_range(const AddressRange& range, const std::string& what) {
    // A range of one byte, with first equal to last, is accepted. Once the order is known to be
    // right, testing last alone bounds both ends.
    if (range.first > range.last)
        refuse("the " + what + " range " + range_text(range) + " ends before it starts");
    if (range.last > kLastAddress)
        refuse("the " + what + " range " + range_text(range) + " goes past 4 GiB");
}

// Everything about the steps that can be known before any input is read.
void check_steps(const ImageSteps& steps) {
    if (steps.crop)
        check_range(*steps.crop, "crop");
    if (steps.fill_range)
        check_range(*steps.fill_range, "fill");
    for (const ChecksumStep& step : steps.checksums) {
        const std::string name = checksum_name(step.kind);
        check_range(step.range, name);
        // The width decides whether the stored value touches its own range. With a width of 4, a
        // value at 0xFFC ends just below a range starting at 0x1000, while one at 0xFFE would put
        // its last two bytes inside it. A checksum over its own bytes would no longer match once
        // stored.
        const std::uint64_t width = checksum_width(step.kind);
        // Subtracting from the end avoids a sum that could overflow for a very large address. A
        // width of 4 allows 0xFFFFFFFC as the highest place.
        if (step.at > kAddressSpaceEnd - width)
            refuse("the " + name + " at " + address_text(step.at) + " goes past 4 GiB");
        // Stored just below the range, its last bytes fall into it.
        if (step.at <= step.range.last && step.at + width > step.range.first)
            refuse("the " + name + " at " + address_text(step.at) +
                   (step.at < step.range.first ? " runs into" : " lies inside") +
                   " its own range " + range_text(step.range));
        // Both ends count, so 0x0 to 0xFF is 256 bytes and passes the word test, while 0x0 to 0xFE
        // is 255 and is refused.
        const std::uint64_t size = step.range.last - step.range.first + 1;
        if (step.kind == ChecksumKind::Crc32Stm32 && size % 4 != 0)
            refuse("the STM32 CRC takes whole 32-bit words, and the range " +
                   range_text(step.range) + " holds " + std::to_string(size) + " bytes");
    }
    // The table is eight words of four bytes. Without a given address its place depends on the
    // merged data, so lpc_checksum makes this test again.
    if (steps.lpc && steps.lpc->at && *steps.lpc->at > kAddressSpaceEnd - 32)
        refuse("the LPC vector table at " + address_text(*steps.lpc->at) + " goes past 4 GiB");
}

// Puts one input's data into the image, moved by the offset.
class StoreSink : public DataSink {
  public:
    // The source is the input's index in the run's list; merge uses it to find the name of the
    // earlier input in a conflict.
    StoreSink(ImageStore& store, std::size_t source, std::int64_t offset)
        : store_(store), source_(source), offset_(offset) {}

    void data(std::uint64_t origin, std::uint32_t address, const std::uint8_t* bytes,
              std::size_t size) override {
        // Computed in signed 64 bits so that a move below zero shows as negative instead of
        // wrapping: 0x100 with an offset of -0x200 gives -0x100 and is refused.
        const std::int64_t moved = std::int64_t{address} + offset_;
        if (moved < 0)
            refuse("the offset moves the data at " + address_text(address) + " below 0");
        const auto to = static_cast<std::uint64_t>(moved);
        // The end is exclusive, so data whose last byte is at the highest address still fits.
        if (to + size > kAddressSpaceEnd)
            refuse("the offset moves the data at " + address_text(address) + " to " +
                   address_text(to) + ", past 4 GiB with its " + std::to_string(size) + " bytes");
        try {
            store_.put(to, bytes, size, source_);
        } catch (const ImageConflictError& conflict) {
            // Within one input: the reader names the lines or segments where it can.
            if (conflict.earlier == source_)
                throw DataConflictError(origin,
                                        conflict.address - static_cast<std::uint64_t>(offset_),
                                        conflict.now, conflict.before);
            // The clash is with an earlier input, whose name this sink does not know; merge turns
            // it into a failure naming both.
            throw;
        }
    }

  private:
    ImageStore& store_;
    std::size_t source_;
    std::int64_t offset_;
};

// The reader refers to the input beside it, so an entry must stay where it is once its reader
// exists. Being declared later, the reader is also destroyed before the input. The digest is empty
// until merge has read the input.
struct OpenInput {
    Input input;
    InputFormat format;
    std::unique_ptr<InputReader> reader;
    std::optional<std::uint64_t> digest;
};

// The state of one run. specs_ and inputs_ run in parallel: entry i of each is the same input, and
// conflict sources use the same index. The request and the notes are held by reference and must
// outlive the object.
class ImageRun {
  public:
    ImageRun(const ConversionRequest& request, std::vector<OutcomeNote>& notes)
        : request_(request), specs_(inputs_of(request)), notes_(notes) {
        inputs_.reserve(specs_.size());  // the readers keep references to the inputs
    }

    void run(bool& writing);

  private:
    void open_inputs() {
        for (const ImageInput& spec : specs_)
            on_input(spec.name, [&] {
                const bool binary = spec.format == InputFormat::Binary && spec.address;
                // The format is set to Binary for the moment, because format_of may have to look
                // into the open input to find the real one.
                inputs_.push_back(OpenInput{open_input(spec.path, spec.from_standard_input, binary,
                                                       spec.address.value_or(0)),
                                            InputFormat::Binary, nullptr, std::nullopt});
                inputs_.back().format = format_of(spec, inputs_.back().input);
            });
    }

    // The output would be one of the inputs: writing it would destroy what is still to be read.
    template <typename Same>
    void refuse_inputs_as_output(Same&& same) {
        // Needs open_inputs to have finished, since it expects one open file for each spec.
        for (std::size_t i = 0; i < specs_.size(); ++i)
            if (same(inputs_[i].input.file))
                throw Failure{OutcomeKind::OutputIsInput, specs_[i].name};
    }

    void make_readers() {
        // A start address matters only when the output is not a plain image and the request does
        // not give one itself.
        const bool start_needed =
            !output_needs(request_.output_format).image && !request_.start_address;
        for (std::size_t i = 0; i < specs_.size(); ++i)
            on_input(specs_[i].name, [&] {
                inputs_[i].reader = make_input_reader(inputs_[i].input, inputs_[i].format,
                                                      specs_[i].address.value_or(0), std::nullopt,
                                                      false, start_needed, notes_);
            });
    }

    std::optional<std::uint32_t> start_address();
    void merge(ImageStore& store);
    void shape(ImageStore& store);
    void checksum(ImageStore& store, const ChecksumStep& step);
    void lpc_checksum(ImageStore& store, const LpcStep& step);
    void write(ImageStore& store, OutputPlan& plan, fs::File& output);
    void write_in_order(ImageStore& store, OutputPlan& plan, fs::File& output);
    void confirm_unchanged();

    const ConversionRequest& request_;
    const std::vector<ImageInput> specs_;
    std::vector<OutcomeNote>& notes_;
    std::vector<OpenInput> inputs_;
};

// The start address of the one input that has one, moved with the data, or the one asked for.
std::optional<std::uint32_t> ImageRun::start_address() {
    // A requested address is final: it is returned without the offset, and the inputs' own
    // addresses are not compared.
    if (request_.start_address)
        return request_.start_address;
    // A binary image has no start address to keep.
    if (output_needs(request_.output_format).image)
        return std::nullopt;
    std::optional<std::uint32_t> start;
    std::size_t from = 0;
    for (std::size_t i = 0; i < inputs_.size(); ++i) {
        const auto& survey = inputs_[i].reader->survey();
        // Inputs that agree are no conflict: two that both start at 0x8000 pass, while 0x8000 and
        // 0x9000 are refused below.
        if (!survey.start || survey.start == start)
            continue;
        if (start)
            refuse(specs_[from].name + " starts at " + address_text(*start) + ", " +
                   specs_[i].name + " at " + address_text(*survey.start) +
                   ": one start address is needed");
        start = survey.start;
        from = i;
    }
    if (!start)
        return std::nullopt;
    // The address has to follow the data it points into. Signed 64-bit arithmetic lets both ends
    // of the address space be tested after the move.
    const std::int64_t moved = std::int64_t{*start} + request_.steps.offset;
    if (moved < 0 || moved > static_cast<std::int64_t>(kLastAddress))
        refuse("the offset moves the start address " + address_text(*start) +
               " out of the 32-bit address space");
    return static_cast<std::uint32_t>(moved);
}

void ImageRun::merge(ImageStore& store) {
    std::uint64_t done = 0;  // bytes of the inputs before, for the progress
    for (std::size_t i = 0; i < inputs_.size(); ++i) {
        // The index goes into the store with the data, so a later clash can tell which input gave
        // the byte first.
        StoreSink sink(store, i, request_.steps.offset);
        const ProgressCallback progress = [&](std::uint64_t read) {
            if (request_.progress)
                request_.progress(done + read);
        };
        try {
            on_input(specs_[i].name,
                     [&] { inputs_[i].digest = inputs_[i].reader->read(sink, progress); });
        } catch (const ImageConflictError& conflict) {
            // Turns the address back into the one the inputs use. The cast wraps a negative offset
            // and the unsigned subtraction wraps it back: with an offset of -0x200, a clash at
            // 0x100 is reported at 0x300.
            const std::uint64_t address =
                conflict.address - static_cast<std::uint64_t>(request_.steps.offset);
            throw Failure{OutcomeKind::DataConflict,
                          specs_[i].name + " gives " + address_text(address) + " the value " +
                              hex_number(conflict.now, 2) + ", but " +
                              specs_[conflict.earlier].name + " gave it " +
                              hex_number(conflict.before, 2)};
        }
        // An input of unknown size adds nothing, so its bytes are absent from the progress of the
        // inputs after it.
        done += inputs_[i].input.size.value_or(0);
    }
}

// The crop and the fill, on the image as the merge and the offset left it.
void ImageRun::shape(ImageStore& store) {
    // Each step sees the result of those before it: filled bytes are counted by the checksums, and
    // a later checksum covers an earlier one's stored value where that lies in its range. Changing
    // the order changes the output.
    const ImageSteps& steps = request_.steps;
    if (steps.crop) {
        // The crop from 0x100 to 0x1FF becomes the half-open 0x100 to 0x200. The extent is tested
        // right after it, so later steps do not work on an image the crop emptied.
        store.keep_only(steps.crop->first, steps.crop->last + 1);
        if (store.extent().empty())
            refuse("no data lies from " + range_text(*steps.crop) + ": the crop leaves nothing");
    }
    if (steps.fill_range)
        store.fill(steps.fill_range->first, steps.fill_range->last + 1, request_.image.fill);
    for (const ChecksumStep& step : steps.checksums)
        checksum(store, step);
    if (steps.lpc)
        lpc_checksum(store, *steps.lpc);
}

void ImageRun::checksum(ImageStore& store, const ChecksumStep& step) {
    const auto sum = make_checksum(step.kind);
    std::vector<std::uint8_t> block(kReadBlockSize);
    // Works block by block, so memory does not grow with the range. The counter has 64 bits and
    // can step past the highest 32-bit address, which is what ends the loop for a range reaching
    // the top.
    for (std::uint64_t at = step.range.first; at <= step.range.last;) {
        const auto size = static_cast<std::size_t>(
            std::min<std::uint64_t>(block.size(), step.range.last + 1 - at));
        // The image's fill byte is passed for addresses without data, so that gaps enter the
        // checksum as that byte.
        store.read(at, block.data(), size, request_.image.fill);
        sum->update(block.data(), size);
        at += size;
    }
    const std::uint32_t value = sum->value();
    const std::size_t width = checksum_width(step.kind);
    std::array<std::uint8_t, 4> bytes{};
    for (std::size_t i = 0; i < width; ++i) {
        // Picks the byte order of the stored value. For a width of 2 and the value 0x1234, little
        // endian shifts by 0 then 8 and stores 34 12; big endian shifts by 8 then 0 and stores 12
        // 34.
        const std::size_t shift = 8 * (request_.steps.big_endian ? width - 1 - i : i);
        bytes[i] = static_cast<std::uint8_t>(value >> shift);
    }
    store.overwrite(step.at, bytes.data(), width);
}

void ImageRun::lpc_checksum(ImageStore& store, const LpcStep& step) {
    const DataExtent extent = store.extent();
    // With no data there is no first address to fall back on, so an empty image is refused unless
    // the request places the table.
    if (!step.at && extent.empty())
        refuse("the image holds no data for an LPC vector table");
    const std::uint64_t at = step.at.value_or(extent.begin);
    // Repeated here for a table placed at the start of the data, which could not be tested before
    // the merge.
    if (at > kAddressSpaceEnd - 32)
        refuse("the LPC vector table at " + address_text(at) + " goes past 4 GiB");
    // The result equals the end, at + 32, when each byte of the table is there; a smaller one is
    // the first gap.
    const std::uint64_t missing = store.first_missing(at, at + 32);
    if (missing != at + 32)
        refuse("the LPC vector table at " + address_text(at) + " has no data at " +
               address_text(missing) + ": all eight words must be given");
    std::array<std::uint8_t, 32> table{};
    // The fill of 0 does not come into play, because the test above has ruled out gaps.
    store.read(at, table.data(), table.size(), 0);
    std::array<std::uint32_t, 8> words{};
    // Puts the words together in little-endian order, whatever order the checksum steps use: the
    // bytes 78 56 34 12 become 0x12345678.
    for (std::size_t i = 0; i < words.size(); ++i)
        for (std::size_t k = 0; k < 4; ++k)
            words[i] |= std::uint32_t{table[4 * i + k]} << (8 * k);
    // The namespace is spelled out because the member function of the same name hides the free
    // one.
    const std::uint32_t word = kovalde::lpc_checksum(words, step.family);
    const std::uint8_t bytes[4] = {
        static_cast<std::uint8_t>(word), static_cast<std::uint8_t>(word >> 8),
        static_cast<std::uint8_t>(word >> 16), static_cast<std::uint8_t>(word >> 24)};
    // The family decides which word is replaced; an index of 7, for example, lands 28 bytes into
    // the table. The bytes above are in the same little-endian order the words were read in.
    store.overwrite(at + 4 * lpc_checksum_index(step.family), bytes, 4);
}

// The image's runs through the output format's writer, in address order.
void ImageRun::write(ImageStore& store, OutputPlan& plan, fs::File& output) {
    const std::unique_ptr<OutputWriter> writer = plan.open(output);
    store.for_each_piece([&](std::uint64_t address, const std::uint8_t* bytes, std::size_t size) {
        // The image has no lines or records of its own, so the address also serves as the origin.
        writer->data(address, static_cast<std::uint32_t>(address), bytes, size);
    });
    // Must follow the last piece. If a piece throws, the writer is left without its finish.
    writer->finish();
}

// Into a device, a pipe or an open file: a binary image is built where it can be read back, and
// then copied out.
void ImageRun::write_in_order(ImageStore& store, OutputPlan& plan, fs::File& output) {
    // Formats that do not need an image are written straight through, as their writers can work in
    // order.
    if (!output_needs(request_.output_format).image) {
        write(store, plan, output);
        return;
    }
    fs::File scratch =
        failing_as(OutcomeKind::CreateFailed, [] { return fs::File::create_anonymous(); });
    try {
        write(store, plan, scratch);
    } catch (const OutputWriteError& error) {
        // A failure here concerns the scratch file, so the message names the temporary folder. The
        // copy stands outside this try, and its errors keep their own meaning as failures of the
        // real output.
        throw Failure{OutcomeKind::WriteFailed, fs::temporary_folder_name() + ": " + error.what()};
    }
    copy_whole(scratch, output);
}

void ImageRun::confirm_unchanged() {
    std::vector<std::uint8_t> block(kReadBlockSize);
    // An input without a digest has nothing to compare and is passed over. One block serves all
    // the comparisons.
    for (std::size_t i = 0; i < inputs_.size(); ++i)
        if (inputs_[i].digest)
            on_input(specs_[i].name,
                     [&] { check_unchanged(inputs_[i].input, block, *inputs_[i].digest); });
}

void ImageRun::run(bool& writing) {
    // Comes first because it needs only the request: a bad range is refused before a file is
    // opened.
    check_steps(request_.steps);
    open_inputs();

    // The output, checked before anything is read.
    std::optional<fs::OutputTarget> target;
    if (request_.output_file) {
        // Compares open files with each other, as there is no path to go by in this case.
        refuse_inputs_as_output(
            [&](const fs::File& input) { return input.is_same_file(*request_.output_file); });
    } else {
        // front() has an element even for a plain request, since inputs_of returns at least one.
        target = checked_output_target(request_, specs_.front().path, [&](const stdfs::path& path) {
            refuse_inputs_as_output(
                [&](const fs::File& input) { return input.is_same_file(path); });
        });
    }

    make_readers();
    // Settled before the merge, so inputs with conflicting start addresses are refused before
    // their data is gathered.
    const std::optional<std::uint32_t> start = start_address();
    fs::File scratch =
        failing_as(OutcomeKind::CreateFailed, [] { return fs::File::create_anonymous(); });
    FileOutput scratch_output(scratch);
    // The store writes through scratch_output into scratch, so all three must live to the end of
    // the writing; as locals they are destroyed in the reverse order.
    ImageStore store(scratch_output);
    try {
        merge(store);
        shape(store);
    } catch (const OutputWriteError& error) {
        // A full or size-limited folder for temporary files.
        throw Failure{OutcomeKind::WriteFailed, fs::temporary_folder_name() + ": " + error.what()};
    }

    DataSurvey survey;
    survey.extent = store.extent();
    // Counts bytes present and leaves out gaps: runs 0x0 to 0x10 and 0x100 to 0x120 give 0x30,
    // though the extent reaches 0x120.
    store.for_each_run([&](std::uint64_t lo, std::uint64_t hi) { survey.given += hi - lo; });
    survey.start = start;
    // Planned while no output has been opened or created by this run, so a failure at this point
    // leaves none behind.
    const std::unique_ptr<OutputPlan> plan = plan_output(request_, survey);

    // An empty target means the caller passed an open file, which is treated like a stream.
    if (!target || target->kind == fs::OutputTarget::Kind::Stream) {
        // What goes to a stream cannot be taken back: the inputs are compared first.
        confirm_unchanged();
        if (request_.output_file) {
            // Set before the first byte goes out, so the caller sees it even if the writing
            // throws.
            writing = true;
            write_in_order(store, *plan, *request_.output_file);
            return;
        }
        fs::File output = fs::File::open_stream(target->path);
        writing = true;
        write_in_order(store, *plan, output);
        output.close();
        return;
    }
    // The data goes to a separate file first; until the commit below, a failure leaves the target
    // path without the new content.
    fs::TemporaryFile temporary =
        fs::TemporaryFile::create_beside(target->path, output_needs(request_.output_format).image);
    writing = true;
    write(store, *plan, temporary.file());
    temporary.file().sync();
    // Compared after the sync, which may take long, and right before the commit.
    confirm_unchanged();
    temporary.commit(target->path);
}

}  // namespace

bool is_image_run(const ConversionRequest& request) {
    // Steps alone are enough: a single plain input with an offset, say, also goes through the
    // image.
    return !request.inputs.empty() || request.steps.any();
}

void run_image(const ConversionRequest& request, bool& writing, std::vector<OutcomeNote>& notes) {
    ImageRun(request, notes).run(writing);
}

}  // namespace kovalde
