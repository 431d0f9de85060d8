/*
 * Formats addressed bytes as C array definitions, appending the text to the caller's string as
 * data arrives. write() compares each address with next_, where the last byte ended, and so
 * continues the open array, pads the gap, or closes the array and begins another. An array's text
 * is spread over calls: begin_array() writes the address constant and the opening brace,
 * put_bytes() the elements, and end_array() the closing brace and the length. The output is
 * therefore complete C only after finish().
 */
#include "core/formats/c_array_writer.h"

#include <algorithm>
#include <iterator>
#include <utility>

namespace kovalde {
namespace {

constexpr std::uint64_t kLineBytes = 12;
constexpr char kDigits[] = "0123456789abcdef";

// Goes from the top four bits down, so leading zeros are kept: 0x8000 becomes 0x00008000.
std::string hex8(std::uint32_t value) {
    std::string text = "0x";
    for (int shift = 28; shift >= 0; shift -= 4)
        text.push_back("0123456789ABCDEF"[(value >> shift) & 0xF]);
    return text;
}

}  // namespace

// For example, "my-file.bin" becomes "my_file_bin", "3d" becomes "image_3d", "int" becomes
// "int_image", and an empty text becomes "image_".
std::string c_identifier(const std::string& text) {
    // Names that no array can take: the keywords of C from C89 to C23, of GNU C (asm, typeof) and
    // of C++ to C++20 with its alternative tokens, and main. Those that start with '_' cannot come
    // out of the rules below.
    static const char* const kTaken[] = {"alignas",     "alignof",
                                         "and",         "and_eq",
                                         "asm",         "auto",
                                         "bitand",      "bitor",
                                         "bool",        "break",
                                         "case",        "catch",
                                         "char",        "char16_t",
                                         "char32_t",    "char8_t",
                                         "class",       "co_await",
                                         "co_return",   "co_yield",
                                         "compl",       "concept",
                                         "const",       "const_cast",
                                         "consteval",   "constexpr",
                                         "constinit",   "continue",
                                         "decltype",    "default",
                                         "delete",      "do",
                                         "double",      "dynamic_cast",
                                         "else",        "enum",
                                         "explicit",    "export",
                                         "extern",      "false",
                                         "float",       "for",
                                         "friend",      "goto",
                                         "if",          "inline",
                                         "int",         "long",
                                         "main",        "mutable",
                                         "namespace",   "new",
                                         "noexcept",    "not",
                                         "not_eq",      "nullptr",
                                         "operator",    "or",
                                         "or_eq",       "private",
                                         "protected",   "public",
                                         "register",    "reinterpret_cast",
                                         "requires",    "restrict",
                                         "return",      "short",
                                         "signed",      "sizeof",
                                         "static",      "static_assert",
                                         "static_cast", "struct",
                                         "switch",      "template",
                                         "this",        "thread_local",
                                         "throw",       "true",
                                         "try",         "typedef",
                                         "typeid",      "typename",
                                         "typeof",      "typeof_unqual",
                                         "union",       "unsigned",
                                         "using",       "virtual",
                                         "void",        "volatile",
                                         "wchar_t",     "while",
                                         "xor",         "xor_eq"};
    std::string name;
    for (const char c : text) {
        // Explicit ranges keep the result independent of the locale. Each byte of a multi-byte
        // character gives its own '_'.
        const bool word =
            (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
        name.push_back(word ? c : '_');
    }
    const bool letter_first =
        !name.empty() && ((name[0] >= 'a' && name[0] <= 'z') || (name[0] >= 'A' && name[0] <= 'Z'));
    // Returning before the keyword search is fine, since no entry of kTaken starts with "image_".
    if (!letter_first)
        return "image_" + name;
    // Only a whole name in the same case matches: "int" is taken, "Int" and "int_1" are not.
    if (std::find(std::begin(kTaken), std::end(kTaken), name) != std::end(kTaken))
        return name + "_image";
    return name;
}

CArrayWriter::CArrayWriter(CArrayOptions options) : options_(std::move(options)) {
    options_.name = c_identifier(options_.name);
}

void CArrayWriter::begin_array(std::uint32_t address, std::string& out) {
    array_name_ = options_.name;
    // arrays_ still counts only the earlier arrays here, so the second array gets "_1".
    if (arrays_ > 0)
        array_name_ += "_" + std::to_string(arrays_);
    ++arrays_;
    out += "const unsigned long " + array_name_ + "_address = " + hex8(address) + "UL;\n";
    out += "const unsigned char " + array_name_ + "[] = {";
    open_ = true;
    // next_ has 64 bits, so data ending at address 0xFFFFFFFF leaves it at 0x100000000 instead of
    // wrapping to 0.
    next_ = address;
    length_ = 0;
}

void CArrayWriter::end_array(std::string& out) {
    if (!open_)
        return;
    // C has no empty array: an output without data still compiles.
    if (length_ == 0)
        out += "0";
    // length_ counts data bytes only, so the placeholder element of an empty array is reported as
    // length 0.
    out += "\n};\nconst unsigned long " + array_name_ + "_length = " + std::to_string(length_) +
           "UL;\n";
    open_ = false;
}

void CArrayWriter::put_bytes(const std::uint8_t* data, std::size_t size, std::string& out) {
    // Room for six characters a byte, as in ", 0x1F"; a byte that starts a line takes four more,
    // which the other terms cover.
    out.reserve(out.size() + size * 6 + size / static_cast<std::size_t>(kLineBytes) * 5 + 8);
    for (std::size_t i = 0; i < size; ++i) {
        // Separators depend on length_, not i, so a line carries on across calls: after a call
        // with 5 bytes, the next call adds 7 to that line before breaking it.
        out += length_ == 0 ? "" : ",";
        out += length_ % kLineBytes == 0 ? "\n    " : " ";
        out += "0x";
        out.push_back(kDigits[data[i] >> 4]);
        out.push_back(kDigits[data[i] & 0xF]);
        ++length_;
    }
    next_ += size;
}

// Needs options_.fill to be set, which write() checks. A gap of 30 goes out as pieces of 12, 12
// and 6.
void CArrayWriter::put_fill(std::uint64_t count, std::string& out) {
    const std::uint8_t fill = *options_.fill;
    std::uint8_t line[kLineBytes];
    std::fill(std::begin(line), std::end(line), fill);
    while (count > 0) {
        const auto part = static_cast<std::size_t>(std::min<std::uint64_t>(count, kLineBytes));
        put_bytes(line, part, out);
        count -= part;
    }
}

void CArrayWriter::write(std::uint32_t address, const std::uint8_t* data, std::size_t size,
                         std::string& out) {
    // An empty write must not open an array or count as out of order, whatever its address.
    if (size == 0)
        return;
    if (!open_) {
        // The first data sets the start address, so nothing is filled below it.
        begin_array(address, out);
    } else if (address != next_) {
        if (options_.fill) {
            // This check must precede the unsigned subtraction, which would otherwise wrap to a
            // huge count. With next_ at 0x110, address 0x120 gives 16 fill bytes, while 0x108
            // throws before anything is appended.
            if (address < next_)
                throw CArrayOrderError(address);
            put_fill(address - next_, out);
        } else {
            // Without a fill byte, a jump in either direction starts a new array.
            end_array(out);
            begin_array(address, out);
        }
    }
    put_bytes(data, size, out);
}

void CArrayWriter::finish(std::string& out) {
    // With no data written, an array at address 0 is opened just so that end_array() has one to
    // close.
    if (arrays_ == 0)
        begin_array(0, out);
    end_array(out);
}

}  // namespace kovalde
