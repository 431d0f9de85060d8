#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "core/formats/checksums.h"
#include "core/formats/hex_encoder.h"
#include "core/image/binary_image.h"
#include "core/image/image_summary.h"
#include "core/os/file_system.h"
#include "core/run/format_kind.h"

namespace kovalde {

// Called with the number of input bytes read so far: after each block of a binary input, once
// its text is written or handed to the thread that writes it; after each block that the
// converting reading of a text, or of an ELF file whose segments lie out of address order, takes
// (a text's first reading, where it writes a binary image as it goes; should that image drop out,
// the second reading reports again from the start); once more when the whole output is written;
// and, while a run waits for that thread, again with the same number every 50 ms, so that a
// caller can leave the run by throwing from it.
using ProgressCallback = std::function<void(std::uint64_t bytes_read)>;

// Why an input is read in its format.
enum class FormatReason {
    Given,      // the request names it
    Extension,  // the name's extension names it
    Content,    // its first bytes show it: a magic number, or a text's first record line
    NotText,    // raw binary: its first bytes are not text
    NoRecord,   // raw binary: a text whose first line is no record of a format
    Default,    // raw binary: a pipe, or an empty file
};

// What a run found of one of its inputs before reading its data, for a caller that shows it.
struct InputSeen {
    std::size_t index = 0;  // in the request's inputs
    InputFormat format = InputFormat::Binary;
    FormatReason reason = FormatReason::Given;
    std::optional<std::uint64_t> size;  // of the file; none for a pipe
    // Where its data lies, from the lowest address to the end of the highest (empty: not known
    // before it is read, or none), how many bytes it gives, and its start address.
    std::uint64_t begin = 0;
    std::uint64_t end = 0;
    std::uint64_t given = 0;
    std::optional<std::uint32_t> start;
};

// One input of a run.
struct RunInput {
    // The file to read, or the process's standard input.
    std::filesystem::path path;
    bool from_standard_input = false;
    // The format, or none to recognise it (see recognise_format).
    std::optional<InputFormat> format;
    // A raw binary input's first byte. The only input of a run lies at 0 without one; in a merge
    // a raw binary input needs one.
    std::optional<std::uint32_t> address;
    // How messages that speak of it among other inputs name it (a merge's conflict).
    std::string name;
};

// From `first` to `last`, both included. Given as they came: a range past 4 GiB or one that ends
// before it starts is the run's to refuse.
struct AddressRange {
    std::uint64_t first = 0;
    std::uint64_t last = 0;
};

// A checksum of a range, with its gaps as the fill byte, stored at `at`.
struct ChecksumStep {
    ChecksumKind kind = ChecksumKind::Crc32;
    AddressRange range;
    std::uint64_t at = 0;
};

// The LPC valid-user-code word, in the vector table at `at`, or at the image's lowest address.
struct LpcStep {
    LpcFamily family = LpcFamily::CortexM;
    std::optional<std::uint64_t> at;
};

// Keeps byte `keep` of every `every`, at its address divided by `every` (objcopy --interleave
// --byte, srec_cat -split).
struct SplitStep {
    unsigned every = 2;
    unsigned keep = 0;
};

// What a run does to the image its inputs make, in this order, each on the image as the steps
// before left it: the data moved by `offset` (whose addresses the later steps use), cut to
// `crop`, the gaps of `fill_range` filled with the fill byte, the checksums written in the order
// given, the LPC word; then, as the image is written, the bytes of each word of `swap_bytes`
// reversed (srec_cat -byte-swap), and last the image split.
struct ImageSteps {
    std::int64_t offset = 0;
    std::optional<AddressRange> crop;
    std::optional<AddressRange> fill_range;
    std::vector<ChecksumStep> checksums;
    bool big_endian = false;  // how the checksums are stored; the LPC word is little-endian
    std::optional<LpcStep> lpc;
    unsigned swap_bytes = 0;  // 2, 4 or 8; 0: none
    std::optional<SplitStep> split;

    // Steps that need the whole image before its first byte goes out: all but the byte steps,
    // which take the data as it comes.
    bool needs_image() const {
        return offset != 0 || crop || fill_range || !checksums.empty() || lpc;
    }
    bool any() const { return needs_image() || swap_bytes != 0 || split; }
};

// Takes what a run finds in its inputs in place of an output file (kovalde-cli --info): the
// format each input is read in, then the image's ranges in address order, then the whole.
class RunReport {
  public:
    virtual ~RunReport() = default;
    virtual void read_as(InputFormat format) = 0;
    virtual void range(const RangeSummary& range) = 0;
    virtual void finish(const ImageSummary& summary, std::optional<std::uint32_t> start) = 0;
};

// Where a run writes, and how.
struct RunOutput {
    OutputFormat format = OutputFormat::Ihex;
    // Straight into `file` (such as standard output) when it is set; else into the file at
    // `path`; else into the file beside the first input that takes the format's extension.
    // With `report`, nothing is written: the report takes what the inputs hold.
    fs::File* file = nullptr;
    std::optional<std::filesystem::path> path;
    RunReport* report = nullptr;

    // Text: data bytes per record, and the start address in place of the one the input holds.
    unsigned record_size = kDefaultRecordSize;
    std::optional<std::uint32_t> start;
    // Binary: the image's first address, the fill and the largest size allowed. The fill is also
    // the value of the gaps that the image's steps and a report's whole image take.
    BinaryImageOptions image;
    // Verilog: the bytes of a word, 1, 2, 4 or 8; addresses count words.
    unsigned verilog_width = 1;
    // C array: the name (made a C identifier; empty: "image"), and with a fill byte one array
    // with the gaps filled in place of one for each run of neighbouring bytes.
    std::string c_name;
    std::optional<std::uint8_t> c_fill;
};

// One run: what it reads, what it does to the data, and where it writes.
struct ConversionRequest {
    // One input is converted as it is read, unless there are steps or a report; several are
    // merged into one image first.
    std::vector<RunInput> inputs;
    ImageSteps steps;
    RunOutput output;

    // Text into a file: whether it is written on a second thread. Unset, the run chooses, where
    // that pays (see second_thread_pays).
    std::optional<bool> second_thread;
    ProgressCallback progress;
    // Called with each input once its format is known and what must be read before the output
    // exists has been read.
    std::function<void(const InputSeen&)> seen;
};

}  // namespace kovalde
