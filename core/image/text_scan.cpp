/*
 * Gathers the bounds of a text's data, a byte count and one start address while its records pass
 * by, and words the messages about start addresses that compete. Data and start addresses arrive
 * through separate calls and leave their results in the object's public fields. A conflict is
 * stored rather than thrown, so that the caller can decide whether it matters; data below the base
 * ends the scan with an exception.
 */
#include "core/image/text_scan.h"

#include <string>

#include "core/formats/hex_number.h"
#include "core/image/binary_image.h"

namespace kovalde {
namespace {

// A start address as its record gives it: the linear address, and CS:IP for a type 03 record.
std::string start_text(const StartAddress& start) {
    std::string text = "0x" + hex_number(start.linear(), 8);
    // CS is the upper half of the value and IP the lower: 0x12345678 is shown as 1234:5678.
    if (start.segmented)
        text += " (CS:IP " + hex_number(start.value >> 16, 4) + ":" +
                hex_number(start.value & 0xFFFF, 4) + ")";
    return text;
}

}  // namespace

std::string start_conflict_reason(const StartConflict& conflict) {
    return "start address " + start_text(conflict.differing) + " differs from " +
           start_text(conflict.first) + " on line " + std::to_string(conflict.first_line) +
           "; --start ADDR chooses the one to write";
}

void TextScan::data(std::uint64_t line, std::uint32_t address, const std::uint8_t*,
                    std::size_t size) {
    if (base_ && address < *base_)
        throw ImageLayoutError(ImageLayoutError::Problem::BelowBase,
                               "line " + std::to_string(line) + ": data at 0x" +
                                   hex_number(address, 8) + " lies below the base address 0x" +
                                   hex_number(*base_, 8));
    // Tested before the extent takes in this record. After 16 bytes at 0x100 the end is 0x110: a
    // record at 0x108 sets the flag for good, one at 0x110 only touches and does not.
    goes_back = goes_back || address < extent.end;
    // Added in 64 bits, because data up to the last 32-bit address ends at 0x100000000, which
    // would wrap to 0.
    extent.add(address, std::uint64_t{address} + size);
    given += size;
}

std::string end_address_reason(const EndAddressUnused& unused) {
    return "end record address " + hex_number(unused.address, 4) +
           " follows an extended address record, where readers disagree on whether it is the "
           "start address; --start ADDR gives one";
}

void TextScan::start_address(std::uint64_t line, const StartAddress& found) {
    // The end record is a text's last record: any start record stands before it.
    if (found.from != StartAddress::From::StartRecord) {
        const bool disputed = found.from == StartAddress::From::EndRecordAfterExtended;
        // Against a start already held, only a different linear address is noted; with none held,
        // only a disputed one.
        if (start ? start->linear() != found.linear() : disputed)
            end_address_unused = EndAddressUnused{line, found.value, disputed && !start};
        if (!start && !disputed) {
            start = found;
            start_line = line;
        }
        return;
    }
    if (!start) {
        start = found;
        start_line = line;
    } else if (start->linear() != found.linear() && !start_conflict) {
        // Later differing records leave the first conflict as it is.
        start_conflict = StartConflict{start_line, *start, line, found};
    }
}

}  // namespace kovalde
