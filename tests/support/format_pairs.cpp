#include "tests/support/format_pairs.h"

#include <cstdio>
#include <memory>

#include "tests/support/elf_builder.h"
#include "tests/support/hex_lines.h"
#include "tests/support/temp_folder.h"

namespace kovalde::testing {
namespace {

std::string text_of(const Bytes& bytes) {
    return std::string(bytes.begin(), bytes.end());
}

// Two segments with a gap between them, and an entry point.
std::string small_elf() {
    ElfSpec spec;
    spec.entry = 0x1004;
    spec.segments = {{0x80, 0x1000, 0x50}, {0xE0, 0x1080, 0x20}};
    return text_of(build_elf(spec, 0x100));
}

// Records of several lengths, a gap, and an extended address.
std::string small_hex() {
    return hex_line(0, 0x0000, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16}) +
           hex_line(0, 0x0010, {17, 18, 19}) + hex_line(0, 0x0040, {0xAA, 0xBB}) +
           hex_line(4, 0, {0x00, 0x00}) + hex_line(0, 0x0060, {0xCC}) + kHexEnd;
}

// Records that go back and give bytes again alike: a text output gathers them through an image.
std::string hex_going_back() {
    return hex_line(0, 0x0040, {0xAA, 0xBB, 0xCC}) + hex_line(0, 0x0000, {1, 2, 3, 4, 5, 6}) +
           hex_line(0, 0x0041, {0xBB}) + hex_line(0, 0x0004, {5, 6, 7, 8}) + kHexEnd;
}

// One S-record line with the right count and checksum, ended by CR LF.
std::string srec_line(char type, std::uint32_t address, unsigned address_size,
                      const std::vector<std::uint8_t>& data = {}) {
    std::vector<std::uint8_t> body;
    body.push_back(static_cast<std::uint8_t>(address_size + data.size() + 1));
    for (unsigned i = address_size; i-- > 0;)
        body.push_back(static_cast<std::uint8_t>(address >> (8 * i)));
    body.insert(body.end(), data.begin(), data.end());
    unsigned sum = 0;
    std::string line = std::string("S") + type;
    char digits[3];
    for (const std::uint8_t byte : body) {
        sum += byte;
        std::snprintf(digits, sizeof digits, "%02X", byte);
        line += digits;
    }
    std::snprintf(digits, sizeof digits, "%02X", ~sum & 0xFFu);
    return line + digits + "\r\n";
}

// A header, records of two address sizes either side of the 64 KiB boundary with a gap across
// it, and a start address. The data crosses 0x10000, where S1 addresses end and a HEX output
// needs an address record, yet its binary image is 13 bytes, so that a sweep over every byte of
// an output stays cheap.
std::string small_srec() {
    return srec_line('0', 0, 2, {'h', 'i'}) + srec_line('1', 0xFFF8, 2, {1, 2, 3, 4, 5, 6}) +
           srec_line('2', 0x010002, 3, {7, 8, 9}) + srec_line('8', 0x00FFFC, 3);
}

// The file that a merge takes beside the sweep's own input, made once, outside the sweep's folder.
std::filesystem::path second_input() {
    static const auto folder = std::make_shared<TempFolder>();
    static const std::filesystem::path path = [] {
        const std::filesystem::path file = *folder / "second.bin";
        write_file(file, random_bytes(40, 9));
        return file;
    }();
    return path;
}

// Takes the ranges and the end of a report, and keeps nothing.
class NoReport : public RunReport {
  public:
    void read_as(InputFormat) override {}
    void range(const RangeSummary&) override {}
    void finish(const ImageSummary&, std::optional<std::uint32_t>) override {}
};

}  // namespace

std::vector<FormatPair> format_pairs() {
    std::vector<FormatPair> pairs = {
        {"binary_to_hex", InputFormat::Binary, OutputFormat::Ihex, text_of(random_bytes(100, 5))},
        {"elf_to_hex", InputFormat::Elf, OutputFormat::Ihex, small_elf()},
        {"elf_to_binary", InputFormat::Elf, OutputFormat::Binary, small_elf()},
        {"hex_to_binary", InputFormat::Ihex, OutputFormat::Binary, small_hex()},
        {"binary_to_srec", InputFormat::Binary, OutputFormat::Srec, text_of(random_bytes(100, 6))},
        {"elf_to_srec", InputFormat::Elf, OutputFormat::Srec, small_elf()},
        {"hex_to_srec", InputFormat::Ihex, OutputFormat::Srec, small_hex()},
        {"srec_to_hex", InputFormat::Srec, OutputFormat::Ihex, small_srec()},
        {"srec_to_binary", InputFormat::Srec, OutputFormat::Binary, small_srec()},
        {"hex_to_verilog", InputFormat::Ihex, OutputFormat::Verilog, small_hex()},
        {"binary_to_ti_txt", InputFormat::Binary, OutputFormat::TiTxt,
         text_of(random_bytes(100, 8))},
        {"hex_to_c_array", InputFormat::Ihex, OutputFormat::CArray, small_hex()},
        {"ti_txt_to_hex", InputFormat::TiTxt, OutputFormat::Ihex,
         "@0100\n01 02 03 04 05 06 07 08 09 0A 0B 0C 0D 0E 0F 10\n11 12\n@20000\n21 22\nq\n"},
    };
    pairs.push_back(
        {"hex_going_back_to_srec", InputFormat::Ihex, OutputFormat::Srec, hex_going_back()});
    FormatPair filled_c{"hex_to_filled_c_array", InputFormat::Ihex, OutputFormat::CArray,
                        small_hex()};
    filled_c.more = [](ConversionRequest& request) { request.output.c_fill = 0xFF; };
    pairs.push_back(filled_c);
    FormatPair swapped{"swap_and_split_a_binary", InputFormat::Binary, OutputFormat::Srec,
                       text_of(random_bytes(100, 10))};
    swapped.more = [](ConversionRequest& request) {
        request.steps.swap_bytes = 4;
        request.steps.split = SplitStep{2, 1};
    };
    pairs.push_back(swapped);
    // The same steps streamed between the reader and the writer: HEX needs no extent first.
    FormatPair streamed{"swap_and_split_as_they_stream", InputFormat::Binary, OutputFormat::Ihex,
                        text_of(random_bytes(100, 11))};
    streamed.more = swapped.more;
    pairs.push_back(streamed);
    FormatPair merge{"merge_hex_and_binary", InputFormat::Ihex, OutputFormat::Binary, small_hex()};
    merge.more = [](ConversionRequest& request) {
        request.inputs.push_back({second_input(), false, InputFormat::Binary, 0x200, "second"});
        request.inputs.front().name = "first";
    };
    pairs.push_back(merge);
    FormatPair steps{"steps_on_a_hex", InputFormat::Ihex, OutputFormat::Ihex, small_hex()};
    steps.more = [](ConversionRequest& request) {
        request.steps.offset = 0x1000;
        request.steps.crop = AddressRange{0x1001, 0x1050};
        request.steps.fill_range = AddressRange{0x1001, 0x1041};
        request.steps.checksums.push_back({ChecksumKind::Crc32, {0x1001, 0x1010}, 0x1100});
        request.steps.lpc = LpcStep{LpcFamily::CortexM, 0x1020};
    };
    pairs.push_back(steps);
    FormatPair report{"report_of_a_hex", InputFormat::Ihex, OutputFormat::Ihex, small_hex()};
    report.more = [](ConversionRequest& request) {
        static NoReport nothing;
        request.output.report = &nothing;
    };
    report.writes_output = false;
    pairs.push_back(report);
#ifndef _WIN32
    pairs.push_back(
        {"standard_input_elf_to_hex", InputFormat::Elf, OutputFormat::Ihex, small_elf(), true});
    pairs.push_back({"standard_input_hex_to_binary", InputFormat::Ihex, OutputFormat::Binary,
                     small_hex(), true});
    pairs.push_back({"standard_input_hex_going_back_to_ti_txt", InputFormat::Ihex,
                     OutputFormat::TiTxt, hex_going_back(), true});
#endif
    return pairs;
}

}  // namespace kovalde::testing
