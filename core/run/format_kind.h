#pragma once

namespace kovalde {

// The formats, as the format table (core/run/format_table.cpp) describes them.
enum class InputFormat { Binary, Elf, Ihex, Srec, TiTxt };
enum class OutputFormat { Ihex, Binary, Srec, Verilog, TiTxt, CArray };

}  // namespace kovalde
