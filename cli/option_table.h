#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>

#include "core/formats/checksums.h"
#include "core/run/format_kind.h"

namespace kovalde::cli {

// kovalde-cli's options, one row each in kOptionTable, in this order.
enum class OptionId : unsigned {
    InputFormat,
    OutputFormat,
    Output,
    RecordSize,
    Base,
    Start,
    Fill,
    MaxSize,
    Info,
    Json,
    Verbose,
    Quiet,
    Help,
    Version,
    EndOfOptions,  // "--": every argument after it is a FILE
    At,
    Offset,
    Crop,
    FillRange,
    Crc32,
    Crc32Stm32,
    Crc16,
    Sum,
    BigEndian,
    LpcChecksum,
    VerilogWidth,
    CName,
    SwapBytes,
    Split,  // the last: kOptionCount counts up to it
};
inline constexpr std::size_t kOptionCount = static_cast<std::size_t>(OptionId::Split) + 1;

// What a command line does with its FILEs.
enum class RunMode : unsigned {
    Convert,  // each FILE on its own, beside it or into -o
    Merge,    // several FILEs into one -o
    Info,     // --info: each FILE shown, nothing written
};

// A small set of enumerators, as bits.
template <typename Enum>
class EnumSet {
  public:
    constexpr EnumSet() = default;
    constexpr EnumSet(std::initializer_list<Enum> members) {
        for (const Enum member : members)
            add(member);
    }
    // Every member there is, and any added later.
    static constexpr EnumSet every() {
        EnumSet set;
        set.bits_ = ~std::uint32_t{0};
        return set;
    }
    constexpr void add(Enum member) { bits_ |= bit(member); }
    constexpr bool has(Enum member) const { return (bits_ & bit(member)) != 0; }
    constexpr bool empty() const { return bits_ == 0; }
    constexpr bool intersects(EnumSet other) const { return (bits_ & other.bits_) != 0; }

  private:
    static constexpr std::uint32_t bit(Enum member) {
        return std::uint32_t{1} << static_cast<unsigned>(member);
    }
    std::uint32_t bits_ = 0;
};

using OptionSet = EnumSet<OptionId>;
using RunModes = EnumSet<RunMode>;
using InputFormats = EnumSet<InputFormat>;
using OutputFormats = EnumSet<OutputFormat>;

enum class HelpSection { Main, Image };

// One option: its names, its values, where it applies and its lines in --help.
//
// It applies in the runs of `modes`. In a conversion or a merge it must also serve the output
// (its format is in `outputs`), or serve the input (in a conversion, when -I names no format or
// one of `inputs`), or come with one of `also_with`; with --info only the input counts. With
// `needs`, one of those options must be given too.
struct OptionRow {
    OptionId id;
    char short_name;             // '\0' for none
    std::string_view long_name;  // without the dashes; empty for "--" itself
    // Its values as --help names them, a word for each: "START END|+LENGTH AT".
    std::string_view arguments;
    RunModes modes;
    OutputFormats outputs;
    InputFormats inputs;
    OptionSet also_with;
    OptionSet needs;
    HelpSection section;
    std::string_view help;  // for --help, which wraps it

    // How many values follow the option's name.
    std::size_t value_count() const;
};

extern const std::array<OptionRow, kOptionCount> kOptionTable;

const OptionRow& option_row(OptionId id);

// The row of "-o" or "--output", without any "=value"; nullptr for a name that is none.
const OptionRow* find_option(std::string_view name);

// How messages name an option: its long name ("--output"), else its short one.
std::string option_name(const OptionRow& row);
inline std::string option_name(OptionId id) {
    return option_name(option_row(id));
}

// The options that take a checksum, and the checksum each takes.
std::optional<ChecksumKind> checksum_kind(OptionId id);
OptionId checksum_option(ChecksumKind kind);

// What decides whether an option applies.
struct RunShape {
    RunMode mode = RunMode::Convert;
    std::optional<InputFormat> input;  // -I, when given
    OutputFormat output = OutputFormat::Ihex;
    OptionSet given;
};

// The three parts of an option's row that a run must meet, as OptionRow says; applies() is all
// three.
bool applies_in_mode(const OptionRow& row, RunMode mode);
bool serves_run(const OptionRow& row, const RunShape& run);
bool needs_met(const OptionRow& row, const OptionSet& given);
bool applies(const OptionRow& row, const RunShape& run);

}  // namespace kovalde::cli
