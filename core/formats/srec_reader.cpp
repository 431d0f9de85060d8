/*
 * Cuts blocks of S-record text into lines, checks each record and passes headers, data and start
 * addresses to the sink. feed hands a line that lies whole in one block straight to read_line;
 * pieces go through keep and end_kept_line, which reach the same read_line or, for a line that
 * outgrows the buffer, judge it from flags alone. read_line settles blanks, CRs and text after a
 * termination record, then read_record decodes, verifies and delivers. The counters run across
 * blocks, so blocks must come in text order, with finish called after the last.
 */
#include "core/formats/srec_reader.h"

#include <algorithm>
#include <array>
#include <cstring>

#include "core/formats/srec_record.h"
#include "core/formats/hex_number.h"

namespace kovalde {
namespace {

bool is_blank(char c) {
    return c == ' ' || c == '\t';
}

// A character as a message shows it: 'G', or its code where it would not print.
std::string describe(char c) {
    const auto code = static_cast<unsigned char>(c);
    if (code > 0x20 && code < 0x7F)
        return std::string("'") + c + "'";
    return "byte 0x" + hex_number(code, 2);
}

std::string plural(std::uint64_t count, const char* one, const char* many) {
    return std::to_string(count) + " " + (count == 1 ? one : many);
}

const char* record_name(char type) {
    switch (type) {
        case '0':
            return "header record";
        case '5':
        case '6':
            return "count record";
        case '7':
        case '8':
        case '9':
            return "termination record";
        default:
            return "data record";
    }
}

const char kCrAlone[] = "ends in a CR alone; lines end in LF or CR LF";

// After a termination record, a line that is read as a record.
bool is_record_start(char first, char second) {
    // S4 passes here too, so after a termination record such a line is still refused as a reserved
    // type instead of quietly ending the reading.
    return first == 'S' && second >= '0' && second <= '9';
}

}  // namespace

SrecReadError::SrecReadError(std::uint64_t line, const std::string& reason)
    : std::runtime_error("line " + std::to_string(line) + ": " + reason), line_(line) {}

void SrecReader::refuse(const std::string& reason) const {
    throw SrecReadError(line_, reason);
}

void SrecReader::feed(const char* text, std::size_t size) {
    while (size > 0) {
        if (text_after_end_)
            return;
        const auto* newline = static_cast<const char*>(std::memchr(text, '\n', size));
        const std::size_t length = newline ? static_cast<std::size_t>(newline - text) : size;
        if (pending_size_ == 0 && !too_long_ && newline) {
            read_line(text, length);
        } else {
            keep(text, length);
            // A long line after the end may have ended the reading already.
            if (!newline || text_after_end_)
                return;
            end_kept_line();
        }
        text += length + 1;
        size -= length + 1;
    }
}

void SrecReader::finish() {
    if (!text_after_end_ && (pending_size_ > 0 || too_long_))
        end_kept_line();
    if (records_ > 0)
        return;
    if (line_ == 0)
        throw SrecReadError(1, "the text is empty, with no records");
    refuse("the text ends here without any record");
}

// Adds a piece of the current line to what is kept of it. A line that outgrows the buffer is
// followed by its flags alone, which decide how it is refused or whether it is skipped as blank
// exactly as read_line would decide for the whole line; one that is not blank in its first
// kJudgedSize characters is judged there and then, without reading the rest of it.
void SrecReader::keep(const char* text, std::size_t size) {
    // pending_ takes 515 characters: the longest record, 514, and its CR. A line that goes past
    // that has at least 516, enough to reach kJudgedSize within this call.
    if (!too_long_ && size <= sizeof pending_ - pending_size_) {
        std::memcpy(pending_ + pending_size_, text, size);
        pending_size_ += size;
        return;
    }
    const auto note = [this](const char* piece, std::size_t count) {
        for (std::size_t i = 0; i < count; ++i) {
            // A character after a CR, even a second CR, puts that CR inside the line; one in last
            // place stays undecided, since an LF may follow.
            cr_inside_ = cr_inside_ || ends_in_cr_;
            ends_in_cr_ = piece[i] == '\r';
            blank_ = blank_ && (is_blank(piece[i]) || ends_in_cr_);
        }
        long_size_ += count;
    };
    const auto note_judged = [&](const char* piece, std::size_t count) {
        // The piece is cut where the line reaches 516 characters: by then it exceeds 514 even if
        // the last is a CR, and a CR in place 515 is known to have something after it.
        const std::size_t head =
            long_size_ < kJudgedSize
                ? static_cast<std::size_t>(std::min<std::uint64_t>(count, kJudgedSize - long_size_))
                : 0;
        note(piece, head);
        if (head > 0 && long_size_ == kJudgedSize && !blank_)
            end_kept_line();
        // If the line was judged just now, end_kept_line has either thrown or cleared too_long_
        // and set text_after_end_, and the rest goes unread.
        if (too_long_)
            note(piece + head, count - head);
    };
    if (!too_long_) {
        too_long_ = true;
        // With 0 or 1 characters held, the new piece is over 514 long, so text[0] and text[1]
        // exist.
        first_ = pending_size_ > 0 ? pending_[0] : text[0];
        second_ = pending_size_ > 1 ? pending_[1] : text[pending_size_ > 0 ? 0 : 1];
        blank_ = true;
        cr_inside_ = false;
        ends_in_cr_ = false;
        long_size_ = 0;
        const std::size_t kept = pending_size_;
        pending_size_ = 0;
        note_judged(pending_, kept);
    }
    if (too_long_)
        note_judged(text, size);
}

void SrecReader::end_kept_line() {
    if (!too_long_) {
        const std::size_t size = pending_size_;
        pending_size_ = 0;
        read_line(pending_, size);
        return;
    }
    too_long_ = false;
    ++line_;
    // This test comes first because after a termination record a non-record is no error: it ends
    // the reading or, when blank, leaves it open for the next line.
    if (ended_ && !is_record_start(first_, second_)) {
        text_after_end_ = !blank_;
        return;
    }
    if (cr_inside_)
        refuse(kCrAlone);
    if (blank_)
        return;
    if (first_ != 'S')
        refuse("starts with " + describe(first_) + ", expected 'S'");
    refuse("longer than the longest record (" + std::to_string(kMaxLineSize) + " characters)");
}

void SrecReader::read_line(const char* text, std::size_t size) {
    ++line_;
    if (ended_ && !(size > 1 && is_record_start(text[0], text[1]))) {
        // Not a record: unread, and so is all that follows, unless it is blank.
        text_after_end_ =
            !std::all_of(text, text + size, [](char c) { return is_blank(c) || c == '\r'; });
        return;
    }
    // The search leaves out the last character: a CR there is dropped below as part of the line
    // end, even on a last line that has no LF.
    if (size > 1 && std::memchr(text, '\r', size - 1))
        refuse(kCrAlone);
    if (size > 0 && text[size - 1] == '\r')
        --size;
    // Leading blanks matter only for skipping a blank line; read_record gets the line from its
    // start, so a space before the 'S' is refused.
    std::size_t first = 0;
    while (first < size && is_blank(text[first]))
        ++first;
    if (first == size)
        return;
    read_record(text, size);
}

void SrecReader::read_record(const char* text, std::size_t size) {
    if (text[0] != 'S')
        refuse("starts with " + describe(text[0]) + ", expected 'S'");
    // This also bounds the decoding below: 514 characters leave 512 digits, or 256 bytes, and the
    // array holds 257.
    if (size > kMaxLineSize)
        refuse("longer than the longest record (" + std::to_string(kMaxLineSize) + " characters)");
    if (size < 2)
        refuse("ends after the 'S', without a record type");
    const char type = text[1];
    if (type == '4')
        refuse("record type S4 is reserved, not used in files");
    const unsigned address_size = srec_address_size(type);
    if (address_size == 0)
        refuse(describe(type) + " at column 2 is not a record type (0 to 9)");

    // Digits to bytes, all of them checked before anything else, so that a stray character is
    // named as such rather than as a wrong count.
    const std::size_t digit_count = size - 2;
    const auto* digits = reinterpret_cast<const unsigned char*>(text + 2);
    const auto bad_digit = [&](std::size_t at) {
        refuse(describe(text[2 + at]) + " at column " + std::to_string(at + 3) +
               " is not a hex digit");
    };
    std::uint8_t bytes[kMaxLineSize / 2];
    const std::size_t count = digit_count / 2;
    for (std::size_t i = 0; i < count; ++i) {
        const int high = kDigitValue[digits[2 * i]];
        const int low = kDigitValue[digits[2 * i + 1]];
        // A negative table value marks a non-digit, and or-ing keeps the sign of either one.
        // bad_digit throws, so no such byte is stored.
        if ((high | low) < 0)
            bad_digit(high < 0 ? 2 * i : 2 * i + 1);
        bytes[i] = static_cast<std::uint8_t>(high << 4 | low);
    }
    if (digit_count % 2 != 0) {
        if (kDigitValue[digits[digit_count - 1]] < 0)
            bad_digit(digit_count - 1);
        refuse("odd number of hex digits (" + std::to_string(digit_count) + ")");
    }
    const std::string name = std::string(record_name(type)) + " (S" + type + ")";
    if (count == 0)
        refuse(name + " without a count byte");
    const std::uint8_t length = bytes[0];
    // The count byte leaves itself out: S9030000FC holds 4 bytes and says 3, two of address and
    // one of checksum.
    if (count != length + 1u)
        refuse("count byte says " + plural(length, "byte follows", "bytes follow") +
               ", the line holds " + std::to_string(count - 1));
    if (length < address_size + 1)
        refuse(name + " needs at least " + std::to_string(address_size + 1) +
               " bytes after its count byte (address and checksum), the count byte says " +
               std::to_string(length));
    // Count byte, address and data enter the sum, the checksum itself does not; for S9030000FC the
    // sum is 3, whose complement in one byte is FC.
    unsigned sum = 0;
    for (std::size_t i = 0; i + 1 < count; ++i)
        sum += bytes[i];
    const std::uint8_t expected = srec_checksum(sum);
    if (bytes[count - 1] != expected)
        refuse("checksum is " + hex_number(bytes[count - 1], 2) + ", expected " +
               hex_number(expected, 2));

    std::uint32_t address = 0;
    for (unsigned i = 1; i <= address_size; ++i)
        address = address << 8 | bytes[i];
    const std::uint8_t* data = bytes + 1 + address_size;
    const std::size_t data_size = length - address_size - 1u;
    ++records_;

    switch (type) {
        case '0':
            sink_.header(line_, data, data_size);
            break;
        case '1':
        case '2':
        case '3':
            // An empty data record is counted here too, though the sink gets no call for it.
            ++data_records_;
            ++data_records_since_end_;
            records_after_end_ = records_after_end_ || ended_;
            // Widened to 64 bits so the sum cannot wrap: 4 bytes at FFFFFFFC end exactly at the
            // limit and pass, 5 are refused.
            if (std::uint64_t{address} + data_size > std::uint64_t{1} << 32)
                refuse("data record runs past the end of the 32-bit address space (address " +
                       hex_number(address, 8) + ", " + plural(data_size, "byte", "bytes") + ")");
            if (data_size > 0)
                sink_.data(line_, address, data, data_size);
            break;
        case '5':
        case '6': {
            // The count may stand in a field wider than the type's address, up to 4 bytes, as
            // srec_cat, objcopy and bincopy all read it.
            const std::size_t width = address_size + data_size;
            // The width is limited before the shifts so that the value fits 32 bits. Address bytes
            // 00 01 and a data byte 02 give 000102, a count of 258.
            if (width > 4)
                refuse(name + " holds a count of " + plural(width, "byte", "bytes") +
                       ", expected " + std::to_string(address_size) + " to 4");
            for (std::size_t i = 0; i < data_size; ++i)
                address = address << 8 | data[i];
            // After 3 data records, a termination record and 2 more, both 5 and 2 are accepted;
            // before the first termination record only the total is.
            if (address != data_records_ && !(ended_ && address == data_records_since_end_))
                refuse(name + " says " + plural(address, "data record", "data records") + ", " +
                       std::to_string(data_records_) + " come before it" +
                       (ended_ ? " (" + std::to_string(data_records_since_end_) +
                                     " after the termination record on line " +
                                     std::to_string(end_line_) + ")"
                               : std::string()));
            break;
        }
        default:
            if (data_size != 0)
                refuse(name + " holds " + plural(data_size, "data byte", "data bytes") +
                       ", expected none");
            sink_.start_address(line_, StartAddress{false, address});
            // From here on read_line no longer refuses a line that is no record. ended_ is never
            // cleared, while the second count starts over at each termination record.
            ended_ = true;
            end_line_ = line_;
            data_records_since_end_ = 0;
    }
}

}  // namespace kovalde
