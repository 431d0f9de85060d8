#include "core/formats/hex_reader.h"

#include <algorithm>
#include <array>
#include <cstring>

#include "core/formats/hex_number.h"
#include "core/formats/hex_record.h"

namespace kovalde {
namespace {

// A character as a message shows it: 'G', or its code where it would not print.
std::string describe(char c) {
    const auto code = static_cast<unsigned char>(c);
    if (code > 0x20 && code < 0x7F)
        return std::string("'") + c + "'";
    return "byte 0x" + hex_number(code, 2);
}

// Space and tab, and the other characters that isspace() takes in the C locale.
bool is_blank(char c) {
    return c == ' ' || (c >= '\t' && c <= '\r');
}

constexpr std::uint64_t kFourGiB = std::uint64_t{1} << 32;
// A CR inside a line, as a text whose lines end in CR alone has. (No column: the message must not
// depend on where the blocks of the text were cut.)
const char* const kCarriageReturnAlone =
    "a CR stands inside the line: lines end in LF or CR LF, not in CR alone";

std::uint32_t big_endian(const std::uint8_t* bytes, std::size_t size) {
    std::uint32_t value = 0;
    for (std::size_t i = 0; i < size; ++i)
        value = value << 8 | bytes[i];
    return value;
}

std::string data_bytes(std::size_t count) {
    return std::to_string(count) + (count == 1 ? " data byte" : " data bytes");
}

const char* record_name(std::uint8_t type) {
    switch (static_cast<RecordType>(type)) {
        case RecordType::ExtendedSegmentAddress:
            return "extended segment address record";
        case RecordType::StartSegmentAddress:
            return "start segment address record";
        case RecordType::ExtendedLinearAddress:
            return "extended linear address record";
        default:
            return "start linear address record";
    }
}

}  // namespace

HexReadError::HexReadError(std::uint64_t line, const std::string& reason)
    : std::runtime_error("line " + std::to_string(line) + ": " + reason), line_(line) {}

void HexReader::refuse(const std::string& reason) const {
    throw HexReadError(line_, reason);
}

void HexReader::feed(const char* text, std::size_t size) {
    while (size > 0) {
        if (ended_) {
            skip_after_end(text, size);
            return;
        }
        // Most lines are plain records, read many at a time; the line that stops them, if any,
        // takes the steps below, which check each line in full and name what is wrong.
        if (pending_size_ == 0 && !long_line_.active) {
            const std::size_t done = read_plain_lines(text, size);
            text += done;
            size -= done;
            if (size == 0 || ended_)
                continue;
        }
        const auto* newline = static_cast<const char*>(std::memchr(text, '\n', size));
        const std::size_t length = newline ? static_cast<std::size_t>(newline - text) : size;
        if (long_line_.active || length > sizeof pending_ - pending_size_) {
            go_on_long_line(text, length);
            if (!newline)
                return;
            end_long_line();
        } else if (pending_size_ == 0 && newline) {
            read_line(text, length);
        } else {
            std::memcpy(pending_ + pending_size_, text, length);
            pending_size_ += length;
            if (!newline)
                return;
            read_line(pending_, pending_size_);
            pending_size_ = 0;
        }
        text += length + 1;
        size -= length + 1;
    }
}

// Reads the plain records at the start of `text`, up to the end record; returns the number of
// characters read. Each one is a line that read_line() would take as it is, and is taken by the
// same code.
std::size_t HexReader::read_plain_lines(const char* text, std::size_t size) {
    PlainRecords plain;
    std::size_t done = 0;
    while (!ended_) {
        decode_plain_records(text + done, size - done, plain);
        if (plain.lines == 0)
            break;
        const std::uint8_t* record = plain.bytes;
        for (std::size_t i = 0; i < plain.lines; ++i) {
            ++line_;
            ++records_;
            take_record(record);
            done += plain.line_size[i];
            if (ended_)
                return done;
            record += 5 + record[0];
        }
    }
    return done;
}

void HexReader::finish() {
    if (!ended_ && long_line_.active) {
        end_long_line();
    } else if (!ended_ && pending_size_ > 0) {
        read_line(pending_, pending_size_);
        pending_size_ = 0;
    }
    if (ended_)
        return;
    if (records_ == 0)
        throw HexReadError(std::max<std::uint64_t>(line_, 1),
                           line_ == 0 ? "the text is empty, with no end record"
                                      : "the text holds no record, and no end record");
    refuse("the text ends here without an end record (type 01)");
}

void HexReader::skip_after_end(const char* text, std::size_t size) {
    for (std::size_t i = 0; i < size && !text_after_end_; ++i)
        text_after_end_ = !is_blank(text[i]);
}

// A line longer than pending_ holds: `size` more of its characters, after those in pending_ (the
// first time) or those summed up in long_line_. Only what read_line() would look at is kept, so
// that the verdict does not depend on where the blocks of the text were cut. Such a line is no
// record unless it is blank: one that is not blank in its first kJudgedSize characters is refused
// there and then, without reading the rest of it, for the reason those characters give.
void HexReader::go_on_long_line(const char* text, std::size_t size) {
    LongLine& line = long_line_;
    const auto take = [&](const char* from, std::size_t count) {
        if (count == 0)
            return;
        if (!line.active) {
            line.active = true;
            line.first = from[0];
        }
        // A CR followed by anything is inside the line; one at its very end only ends it.
        line.inner_cr =
            line.inner_cr || line.last_cr || std::memchr(from, '\r', count - 1) != nullptr;
        line.last_cr = from[count - 1] == '\r';
        line.blank = line.blank && std::all_of(from, from + count, is_blank);
        line.size += count;
    };
    const auto take_judged = [&](const char* from, std::size_t count) {
        const std::size_t head =
            line.size < kJudgedSize
                ? static_cast<std::size_t>(std::min<std::uint64_t>(count, kJudgedSize - line.size))
                : 0;
        take(from, head);
        if (head > 0 && line.size == kJudgedSize && !line.blank) {
            ++line_;
            refuse_long_line(line);
        }
        take(from + head, count - head);
    };
    take_judged(pending_, pending_size_);
    pending_size_ = 0;
    take_judged(text, size);
}

// The end of a line too long to keep: skipped when blank, otherwise refused for the first reason
// that read_line() would give.
void HexReader::end_long_line() {
    const LongLine line = long_line_;
    long_line_ = LongLine{};
    ++line_;
    if (!line.blank)
        refuse_long_line(line);
}

void HexReader::refuse_long_line(const LongLine& line) const {
    if (line.inner_cr)
        refuse(kCarriageReturnAlone);
    if (line.first != ':')
        refuse("starts with " + describe(line.first) + ", expected ':'");
    refuse("longer than the longest record (" + std::to_string(kMaxLineSize) + " characters)");
}

void HexReader::read_line(const char* text, std::size_t size) {
    ++line_;
    if (size > 0 && text[size - 1] == '\r')
        --size;
    if (std::all_of(text, text + size, is_blank))
        return;  // blank lines stand anywhere in files that people have edited
    if (std::memchr(text, '\r', size))
        refuse(kCarriageReturnAlone);
    if (text[0] != ':')
        refuse("starts with " + describe(text[0]) + ", expected ':'");
    if (size > kMaxLineSize)
        refuse("longer than the longest record (" + std::to_string(kMaxLineSize) + " characters)");
    ++records_;

    // Digits to bytes, all of them checked before anything else, so that a stray character is
    // named as such rather than as a wrong length.
    const auto* digits = reinterpret_cast<const unsigned char*>(text + 1);
    const std::size_t digit_count = size - 1;
    const auto bad_digit = [&](std::size_t at) {
        refuse(describe(text[1 + at]) + " at column " + std::to_string(at + 2) +
               " is not a hex digit");
    };
    std::uint8_t bytes[kMaxLineSize / 2];
    const std::size_t count = digit_count / 2;
    for (std::size_t i = 0; i < count; ++i) {
        const int high = kDigitValue[digits[2 * i]];
        const int low = kDigitValue[digits[2 * i + 1]];
        if ((high | low) < 0)
            bad_digit(high < 0 ? 2 * i : 2 * i + 1);
        bytes[i] = static_cast<std::uint8_t>(high << 4 | low);
    }
    if (digit_count % 2 != 0) {
        if (kDigitValue[digits[digit_count - 1]] < 0)
            bad_digit(digit_count - 1);
        refuse("odd number of hex digits (" + std::to_string(digit_count) + ")");
    }
    if (count < 5)
        refuse("too short for a record (" + std::to_string(digit_count) +
               " hex digits, a record has at least 10)");

    const std::uint8_t length = bytes[0];
    if (count != length + 5u)
        refuse("length byte says " + data_bytes(length) + ", the line holds " +
               std::to_string(count - 5));
    unsigned sum = 0;
    for (std::size_t i = 0; i + 1 < count; ++i)
        sum += bytes[i];
    const auto expected = static_cast<std::uint8_t>(0x100 - (sum & 0xFF));
    if (bytes[count - 1] != expected)
        refuse("checksum is " + hex_number(bytes[count - 1], 2) + ", expected " +
               hex_number(expected, 2));

    take_record(bytes);
}

// The record of a line whose syntax, length byte and checksum are right: `bytes` from its length
// byte to its checksum. Data within its 64 KiB goes straight to the sink; all else is
// take_other_record()'s.
inline void HexReader::take_record(const std::uint8_t* bytes) {
    const std::uint8_t length = bytes[0];
    const auto offset = static_cast<std::uint16_t>(bytes[1] << 8 | bytes[2]);
    if (bytes[3] == static_cast<std::uint8_t>(RecordType::Data) &&
        offset + std::size_t{length} <= 0x10000) {
        if (length > 0)
            sink_.data(line_, upper_ + offset, bytes + 4, length);
        return;
    }
    take_other_record(bytes);
}

void HexReader::take_other_record(const std::uint8_t* bytes) {
    const std::uint8_t length = bytes[0];
    const auto offset = static_cast<std::uint16_t>(bytes[1] << 8 | bytes[2]);
    const std::uint8_t type = bytes[3];
    const std::uint8_t* data = bytes + 4;
    const auto expect_length = [&](std::size_t wanted) {
        if (length != wanted)
            refuse(std::string(record_name(type)) + " holds " + data_bytes(length) + ", expected " +
                   std::to_string(wanted));
    };

    switch (type) {
        case static_cast<std::uint8_t>(RecordType::Data):
            if (offset + std::size_t{length} > 0x10000) {
                const std::string where =
                    " (offset " + hex_number(offset, 4) + ", " + data_bytes(length) + ")";
                if (upper_kind_ != UpperKind::Linear)
                    refuse("data record runs past offset FFFF" + where + std::string(", ") +
                           (upper_kind_ == UpperKind::Segment
                                ? "after an extended segment address record (type 02)"
                                : "with no extended address record before it") +
                           ": readers disagree on whether its bytes wrap to offset 0000 or go "
                           "on into the next 64 KiB, so it is refused");
                // After a type 04 record the bytes carry on into the next 64 KiB, as every
                // reader takes them; srec_cat writes such records for data not aligned to 64 KiB.
                if (std::uint64_t{upper_} + offset + length > kFourGiB)
                    refuse("data record runs past the end of the 4 GiB address space" + where);
            }
            if (length > 0)
                sink_.data(line_, upper_ + offset, data, length);
            break;
        case static_cast<std::uint8_t>(RecordType::EndOfFile):
            if (length != 0)
                refuse("end record holds " + data_bytes(length) + ", expected none");
            ended_ = true;
            if (offset != 0)
                sink_.start_address(line_,
                                    StartAddress{false, offset,
                                                 upper_kind_ == UpperKind::None
                                                     ? StartAddress::From::EndRecord
                                                     : StartAddress::From::EndRecordAfterExtended});
            break;
        case static_cast<std::uint8_t>(RecordType::ExtendedSegmentAddress):
            expect_length(2);
            upper_ = big_endian(data, 2) << 4;
            upper_kind_ = UpperKind::Segment;
            break;
        case static_cast<std::uint8_t>(RecordType::ExtendedLinearAddress):
            expect_length(2);
            upper_ = big_endian(data, 2) << 16;
            upper_kind_ = UpperKind::Linear;
            break;
        case static_cast<std::uint8_t>(RecordType::StartSegmentAddress):
        case static_cast<std::uint8_t>(RecordType::StartLinearAddress):
            expect_length(4);
            sink_.start_address(
                line_,
                StartAddress{type == static_cast<std::uint8_t>(RecordType::StartSegmentAddress),
                             big_endian(data, 4)});
            break;
        default:
            refuse("unknown record type " + hex_number(type, 2));
    }
}

}  // namespace kovalde
