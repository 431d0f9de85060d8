/*
 * Reduces the records of a HEX text to the extent of their data, a count of bytes and one start
 * address, which must agree wherever it is repeated.
 */
#include "core/image/hex_scan.h"

#include <string>

#include "core/image/binary_image.h"
#include "core/formats/hex_number.h"

namespace kovalde {

void HexScan::data(std::uint64_t line, std::uint32_t address, const std::uint8_t*,
                   std::size_t size) {
    if (base_ && address < *base_)
        throw ImageLayoutError(ImageLayoutError::Problem::BelowBase,
                               "line " + std::to_string(line) + ": data at 0x" +
                                   hex_number(address, 8) + " lies below the base address 0x" +
                                   hex_number(*base_, 8));
    // Widened before adding, so a byte at 0xFFFFFFFF ends at 0x100000000 rather than at 0.
    extent.add(address, std::uint64_t{address} + size);
    given += size;
}

// Keeps the first start address with its line; an equal one later is accepted.
void HexScan::start_address(std::uint64_t line, const HexStartAddress& found) {
    if (!start) {
        start = found;
        start_line_ = line;
    } else if (!(*start == found)) {
        throw HexReadError(line, "start address 0x" + hex_number(found.value, 8) +
                                     " differs from 0x" + hex_number(start->value, 8) +
                                     " on line " + std::to_string(start_line_));
    }
}

}  // namespace kovalde
