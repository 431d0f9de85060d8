/*
 * Parses layout text by recursive descent, in one pass from left to right. A Reader holds the
 * cursor, a byte offset and a line number, which its methods share and advance; read_object
 * collects properties and calls itself for nested objects, while read_value picks a reader by the
 * value's first character. The methods for strings, numbers and sets expect the cursor on their
 * first character. Malformed input ends in fail(), which throws with the current line, so no
 * partial tree is returned.
 */
#include "vcl/layout_reader.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <utility>

#include "vcl/exception.h"

namespace vcl {
namespace {

// Deeper nesting than any real form needs; it keeps hostile text from exhausting the stack.
constexpr int kMaxDepth = 32;

bool is_letter(char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_';
}

bool is_digit(char c) {
    return c >= '0' && c <= '9';
}

// Gives -1 for a character that is no hexadecimal digit, which is how read_number finds the end of
// a number.
int hex_digit(char c) {
    if (is_digit(c))
        return c - '0';
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    return -1;
}

// Ignores case for ASCII letters only. It serves the keywords, so `END` closes an object just as
// `end` does.
bool same_word(std::string_view a, std::string_view b) {
    if (a.size() != b.size())
        return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        char x = a[i];
        char y = b[i];
        if (x >= 'A' && x <= 'Z')
            x = static_cast<char>(x - 'A' + 'a');
        if (y >= 'A' && y <= 'Z')
            y = static_cast<char>(y - 'A' + 'a');
        if (x != y)
            return false;
    }
    return true;
}

// Each branch puts the high bits in the lead byte and six bits in each byte after it. Code 12354
// (0x3042) becomes E3 81 82. Callers must pass no surrogate halves; read_string pairs them first.
void append_utf8(std::string& out, std::uint32_t code) {
    if (code < 0x80) {
        out += static_cast<char>(code);
    } else if (code < 0x800) {
        out += static_cast<char>(0xC0 | (code >> 6));
        out += static_cast<char>(0x80 | (code & 0x3F));
    } else if (code < 0x10000) {
        out += static_cast<char>(0xE0 | (code >> 12));
        out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (code & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (code >> 18));
        out += static_cast<char>(0x80 | ((code >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (code & 0x3F));
    }
}

// The length of the well-formed UTF-8 sequence at the start of `text`, or 0.
std::size_t utf8_sequence(std::string_view text) {
    // Plain char may be signed, and then bytes from 0x80 up would be negative and miss the ranges
    // below. `text` must not be empty, since byte 0 is read at once.
    const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
    const unsigned char lead = byte(0);
    std::size_t length = 0;
    std::uint32_t code = 0;
    // C0 and C1 could only start overlong forms, and leads above F4 only codes past 0x10FFFF, so
    // these ranges leave them out.
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
        code = lead & 0x1Fu;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        code = lead & 0x0Fu;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        code = lead & 0x07u;
    } else {
        return 0;
    }
    if (text.size() < length)
        return 0;
    for (std::size_t i = 1; i < length; ++i) {
        if ((byte(i) & 0xC0) != 0x80)
            return 0;
        code = (code << 6) | (byte(i) & 0x3Fu);
    }
    // The lead byte alone can't rule these out: E0 80 80 decodes to 0, which needs one byte, and
    // ED A0 80 decodes to the surrogate 0xD800.
    const bool overlong = (length == 3 && code < 0x800) || (length == 4 && code < 0x10000);
    const bool surrogate = code >= 0xD800 && code <= 0xDFFF;
    if (overlong || surrogate || code > 0x10FFFF)
        return 0;
    return length;
}

// Keeps only a view of the text, which must outlive the reader; the tree it returns holds its own
// strings.
class Reader {
  public:
    explicit Reader(std::string_view text) : text_(text) {}

    LayoutObject read_root() {
        skip_blank();
        LayoutObject root = read_object(0);
        skip_blank();
        if (pos_ < text_.size())
            fail("text after the final 'end'");
        return root;
    }

  private:
    [[noreturn]] void fail(const std::string& what) const {
        throw Exception("layout line " + std::to_string(line_) + ": " + what);
    }

    bool at_end() const { return pos_ >= text_.size(); }
    // The '\0' at the end matches no letter, digit or punctuation that the callers look for, so
    // their loops stop there without a bounds check of their own.
    char peek() const { return at_end() ? '\0' : text_[pos_]; }

    // The one place where line_ grows. Other methods must not step over a newline themselves, or
    // later messages would name the wrong line.
    void skip_blank() {
        while (!at_end()) {
            const char c = text_[pos_];
            if (c == '\n') {
                ++line_;
            } else if (c != ' ' && c != '\t' && c != '\r') {
                return;
            }
            ++pos_;
        }
    }

    void expect(char c) {
        skip_blank();
        if (peek() != c)
            fail(std::string("'") + c + "' expected");
        ++pos_;
    }

    // A name, or with `dotted` a qualified name such as Font.Height.
    std::string read_name(const char* what, bool dotted) {
        skip_blank();
        if (!is_letter(peek()))
            fail(std::string(what) + " expected");
        const std::size_t start = pos_;
        for (;;) {
            while (is_letter(peek()) || is_digit(peek()))
                ++pos_;
            if (!dotted || peek() != '.')
                break;
            ++pos_;
            if (!is_letter(peek()))
                fail(std::string(what) + " ends in '.'");
        }
        return std::string(text_.substr(start, pos_ - start));
    }

    // The root has depth 0, so 33 levels are accepted and the next one fails. Callers have already
    // skipped the blanks, which makes line_ the line of the `object` keyword.
    LayoutObject read_object(int depth) {
        if (depth > kMaxDepth)
            fail("objects nested too deeply");
        LayoutObject object;
        object.line = line_;
        if (!same_word(read_name("'object'", false), "object"))
            fail("'object' expected");
        object.name = read_name("object name", false);
        expect(':');
        object.class_name = read_name("class name", false);
        for (;;) {
            skip_blank();
            if (at_end())
                fail("'end' of " + object.name + " missing");
            // Taken before the value is read, because a string joined with '+' can end several
            // lines further down.
            const int line = line_;
            std::string word = read_name("property, 'object' or 'end'", true);
            if (same_word(word, "end"))
                return object;
            if (same_word(word, "object")) {
                // Steps back over the keyword so that the nested call can read it again. A name
                // contains no newline, so line_ needs no change.
                pos_ -= word.size();
                object.children.push_back(read_object(depth + 1));
                continue;
            }
            expect('=');
            object.properties.push_back(LayoutProperty{std::move(word), read_value(), line});
        }
    }

    LayoutValue read_value() {
        skip_blank();
        LayoutValue value;
        const char c = peek();
        if (c == '\'' || c == '#') {
            value.kind = LayoutValue::Kind::String;
            value.text = read_string();
        } else if (c == '[') {
            value.kind = LayoutValue::Kind::Set;
            value.members = read_set();
        } else if (is_digit(c) || c == '-' || c == '+' || c == '$') {
            value.kind = LayoutValue::Kind::Integer;
            value.integer = read_integer();
        } else if (is_letter(c)) {
            value.kind = LayoutValue::Kind::Identifier;
            value.text = read_name("value", true);
        } else {
            fail("value expected");
        }
        return value;
    }

    // The magnitude may reach 0x80000000 so that -2147483648 can be read; without a minus sign
    // that same magnitude is rejected afterwards.
    std::int32_t read_integer() {
        bool negative = false;
        if (peek() == '-' || peek() == '+') {
            negative = peek() == '-';
            ++pos_;
        }
        const std::int64_t magnitude =
            read_number(0x80000000LL, "number out of range", "digits expected");
        // Digits must end the number: `12px` and `1.5` fail here instead of leaving a tail to be
        // taken for the next property.
        if (is_letter(peek()) || peek() == '.')
            fail("malformed number");
        const std::int64_t result = negative ? -magnitude : magnitude;
        if (result > INT32_MAX)
            fail("number out of range");
        return static_cast<std::int32_t>(result);
    }

    // Quoted runs and #nnnn codes, adjacent or joined by '+' across lines.
    std::string read_string() {
        std::string out;
        std::uint32_t pending_high = 0;  // a high surrogate waiting for its low half
        for (;;) {
            const char c = peek();
            if (c == '\'') {
                if (pending_high != 0)
                    fail("unpaired surrogate character code");
                read_quoted(out);
            } else if (c == '#') {
                ++pos_;
                const std::uint32_t code = read_char_code();
                if (code >= 0xD800 && code <= 0xDBFF) {
                    if (pending_high != 0)
                        fail("unpaired surrogate character code");
                    pending_high = code;
                } else if (code >= 0xDC00 && code <= 0xDFFF) {
                    if (pending_high == 0)
                        fail("unpaired surrogate character code");
                    // Each half carries ten bits. #55357#56832 is D83D and DE00: 0x10000 + (0x3D
                    // << 10) + 0x200 = 0x1F600, stored as one four-byte sequence. The halves may
                    // also stand on both sides of a '+'.
                    append_utf8(out, 0x10000 + ((pending_high - 0xD800) << 10) + (code - 0xDC00));
                    pending_high = 0;
                } else {
                    if (pending_high != 0)
                        fail("unpaired surrogate character code");
                    append_utf8(out, code);
                }
            } else {
                // A '+' joins the next piece, usually on the next line.
                const std::size_t mark = pos_;
                // Position and line are saved together: if no '+' follows, both go back, otherwise
                // the newlines just skipped would be counted twice.
                const int mark_line = line_;
                skip_blank();
                if (peek() == '+') {
                    ++pos_;
                    skip_blank();
                    if (peek() != '\'' && peek() != '#')
                        fail("string expected after '+'");
                    continue;
                }
                pos_ = mark;
                line_ = mark_line;
                if (pending_high != 0)
                    fail("unpaired surrogate character code");
                return out;
            }
        }
    }

    // Appends one quoted run to `out`. A doubled quote stands for one quote, so 'it''s' gives
    // it's, and a line break before the closing quote is an error.
    void read_quoted(std::string& out) {
        ++pos_;  // the opening quote
        for (;;) {
            if (at_end() || peek() == '\n' || peek() == '\r')
                fail("unterminated string");
            const char c = text_[pos_];
            if (c == '\'') {
                ++pos_;
                if (peek() != '\'')
                    return;
                out += '\'';
                ++pos_;
            } else if (static_cast<unsigned char>(c) < 0x20) {
                fail("control character in a string; write it as #nn");
            } else if (static_cast<unsigned char>(c) < 0x80) {
                out += c;
                ++pos_;
            } else {
                // Copies a whole sequence at a time, so the stored text can't hold a broken
                // character.
                const std::size_t length = utf8_sequence(text_.substr(pos_));
                if (length == 0)
                    fail("text that is not UTF-8 in a string");
                out.append(text_.substr(pos_, length));
                pos_ += length;
            }
        }
    }

    // A decimal number, or a hexadecimal one after '$', of at most `max`.
    std::int64_t read_number(std::int64_t max, const char* too_large, const char* missing) {
        int base = 10;
        if (peek() == '$') {
            base = 16;
            ++pos_;
        }
        std::int64_t value = 0;
        std::size_t digits = 0;
        for (;; ++digits, ++pos_) {
            const int digit =
                base == 16 ? hex_digit(peek()) : (is_digit(peek()) ? peek() - '0' : -1);
            if (digit < 0)
                break;
            // The limit is checked after each digit, so `value` is at most `max` before the
            // multiplication. With the limits used here, 64 bits can't overflow however many
            // digits follow.
            value = value * base + digit;
            if (value > max)
                fail(too_large);
        }
        if (digits == 0)
            fail(missing);
        return value;
    }

    // Codes are UTF-16 units, hence the limit of 0xFFFF; larger characters take two. Hexadecimal
    // works as well, so #$41 equals #65.
    std::uint32_t read_char_code() {
        const auto code = static_cast<std::uint32_t>(read_number(
            0xFFFF, "character code out of range", "character code expected after '#'"));
        if (code == 0)
            fail("character code 0 in a string");
        return code;
    }

    // Members keep their order and any duplicates. `[]` is handled first because the loop demands
    // a name after '[' and after each comma, which also rejects `[a,]`.
    std::vector<std::string> read_set() {
        ++pos_;  // '['
        std::vector<std::string> members;
        skip_blank();
        if (peek() == ']') {
            ++pos_;
            return members;
        }
        for (;;) {
            members.push_back(read_name("set member", false));
            skip_blank();
            if (peek() == ']') {
                ++pos_;
                return members;
            }
            if (peek() != ',')
                fail("',' or ']' expected");
            ++pos_;
        }
    }

    std::string_view text_;
    std::size_t pos_ = 0;
    int line_ = 1;
};

}  // namespace

LayoutObject ReadLayout(std::string_view text) {
    return Reader(text).read_root();
}

}  // namespace vcl
