#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "core/formats/data_sink.h"
#include "core/image/binary_image.h"
#include "core/image/text_scan.h"
#include "core/os/file_system.h"
#include "core/run/block_output.h"
#include "core/run/conversion_input.h"
#include "core/run/conversion_request.h"
#include "core/run/outcome.h"

// The two halves of every conversion. Each input format has a reader that gives its data as
// ranges of bytes at addresses; each output format has a writer that takes them. Nothing here
// knows which two meet: the run (conversion.cpp) joins them.

namespace kovalde {

// The order of the bytes in a word of the machine that the data is for.
enum class ByteOrder { Little, Big };

// What an input holds, known before its data is given: from the size of a binary file, from the
// headers of an ELF file, from a first reading of a text.
struct DataSurvey {
    DataExtent extent;                   // from the lowest address to the end of the highest
    std::uint64_t given = 0;             // bytes the data gives, repeats included
    std::optional<std::uint32_t> start;  // where execution starts, if the input says (the first)
    // A text whose start address records differ: `start` holds the first. An output that keeps no
    // start address drops them; one that keeps one needs --start to choose
    // (start_conflict_reason() says so).
    std::optional<StartConflict> start_conflict;
    // The machine's byte order, when the input says it (an ELF file's header does); for a merge,
    // when the inputs that say one agree, the whole image's.
    std::optional<ByteOrder> byte_order;
    bool byte_orders_differ = false;  // a merge of inputs for machines of both orders
    // Some data lies below data given before it (a text whose records go back), so it may give a
    // byte more than once: an output in address order gathers it into an image first.
    bool goes_back = false;
};

// What the request's `seen` callback is told of input `index`, read as `recognised` says.
void tell_seen(const ConversionRequest& request, std::size_t index, InputFormat format,
               FormatReason reason, const Input& input, const DataSurvey& survey);

// One input format, reading one open input.
class InputReader {
  public:
    virtual ~InputReader() = default;
    // Valid once the reader is made: a reader reads what must be read before any output exists.
    // Left empty for a binary input read from a pipe, which has no size until its end.
    const DataSurvey& survey() const { return survey_; }
    // Gives all of the data to `sink`, and returns the digest of the input as it was read, which
    // the run compares with a last reading before it commits; nothing for a pipe.
    virtual std::optional<std::uint64_t> read(DataSink& sink, const ProgressCallback& progress) = 0;

  protected:
    DataSurvey survey_;
};

// One output format, writing into one open file.
class OutputWriter : public DataSink {
  public:
    // Writes what follows the last data. Call it once, last.
    virtual void finish() = 0;
};

// What an output format needs of its reader and of the file it is written into.
struct OutputNeeds {
    bool extent = false;  // the extent of the data before the first byte: a pipe is copied first
    bool image = false;   // a file open for reading and writing, written at offsets
    // The data in address order, each byte once, whatever order the input holds it in: an input
    // whose data goes back is gathered into an image first; one in order streams.
    bool ordered = false;
    // A start address: the input's, one that --start gives, or, where inputs give several that
    // differ, a refusal; an output without one notes them dropped.
    bool start = false;
};
OutputNeeds output_needs(OutputFormat format);

// What a text's first reading gives its data to as well, as it checks it, so that an output can
// be written in that same pass: the first reading calls begin() before it reads and end() once it
// has given all of its data. A reader's read() gives nothing more to the one that its first
// reading gave it all.
class FirstReadingSink : public DataSink {
  public:
    virtual void begin() = 0;
    virtual void end() = 0;
};

// What a reader is made for.
struct ReaderOptions {
    std::uint32_t address = 0;  // a binary input's first byte
    // Data below this is refused, while a text is first read, by its line: a binary image's base.
    std::optional<std::uint32_t> base;
    bool extent_needed = false;  // a binary pipe is copied first, so that its survey has the extent
    // An entry point that cannot be a start address, or a text's start address records that
    // differ, are an error only where they become the output's start address.
    bool start_needed = false;
    // Where a text's first reading gives its data as well; that reading then reports `progress`,
    // as the converting reading does.
    FirstReadingSink* first_sink = nullptr;
    ProgressCallback progress;
};

// The options of the reader of `input` when its data streams into `output`'s writer.
ReaderOptions streaming_options(const RunInput& input, const RunOutput& output);

// The reader of `format` for `input`, having read what must be read before any output exists: a
// binary input is only opened; an ELF file's headers and a text are read and checked. Throws
// Failure, or the formats' own errors. Adds what the user should be told to `notes`.
std::unique_ptr<InputReader> make_input_reader(Input& input, InputFormat format,
                                               const ReaderOptions& options,
                                               std::vector<OutcomeNote>& notes);

// The output, planned for data as `survey` tells it before the output exists (a binary image too
// large, or data below its base, is refused here).
class OutputPlan {
  public:
    virtual ~OutputPlan() = default;
    // The writer that puts the data into `output`, which outlives it.
    virtual std::unique_ptr<OutputWriter> open(fs::File& output) = 0;
    // For a text format (not output_needs().image): the writer that hands its text to `blocks`,
    // which outlives it, in whole blocks. Nothing for an output written at offsets.
    virtual std::unique_ptr<OutputWriter> open_text(BlockOutput&) { return nullptr; }
    // For a binary image: where it lies. Nothing for any other output.
    virtual std::optional<BinaryLayout> image_layout() const { return std::nullopt; }
};
std::unique_ptr<OutputPlan> plan_output(const RunOutput& output, const DataSurvey& survey);

}  // namespace kovalde
