#pragma once

namespace kovalde {

enum class InputFormat { Binary, Elf, Ihex, Srec, TiTxt };
enum class OutputFormat { Ihex, Binary, Srec, Verilog, TiTxt, CArray };

// True when the input is already in the output's format: such a run has nothing to convert.
constexpr bool same_format(InputFormat input, OutputFormat output) {
    return (input == InputFormat::Binary && output == OutputFormat::Binary) ||
           (input == InputFormat::Ihex && output == OutputFormat::Ihex) ||
           (input == InputFormat::Srec && output == OutputFormat::Srec) ||
           (input == InputFormat::TiTxt && output == OutputFormat::TiTxt);
}

}  // namespace kovalde
