#include "core/image/text_scan.h"

#include <string>

#include "core/formats/hex_number.h"
#include "core/formats/hex_reader.h"
#include "core/image/binary_image.h"

namespace kovalde {
void TextScan::data(std::uint64_t line, std::uint32_t address, const std::uint8_t*,
                    std::size_t size) {
    if (base_ && address < *base_)
        throw ImageLayoutError(ImageLayoutError::Problem::BelowBase,
                               "line " + std::to_string(line) + ": data at 0x" +
                                   hex_number(address, 8) + " lies below the base address 0x" +
                                   hex_number(*base_, 8));
    extent.add(address, std::uint64_t{address} + size);
    given += size;
}

void TextScan::start_address(std::uint64_t line, const StartAddress& found) {
    if (zero_is_no_start_ && found.linear() == 0)
        return;
    if (!start) {
        start = found;
        start_line = line;
    } else if (!(*start == found)) {
        throw HexReadError(line, "start address 0x" + hex_number(found.value, 8) +
                                     " differs from 0x" + hex_number(start->value, 8) +
                                     " on line " + std::to_string(start_line));
    }
}

}  // namespace kovalde
