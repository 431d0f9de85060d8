#include "core/formats/hex_record.h"

#include <algorithm>
#include <cstring>

#include "core/formats/hex_number.h"

// Writing and reading a record's text both have vector forms for x86, chosen at run time: the
// x86 baseline that the programs are built for (SSE2 at 64 bits, nothing at 32) lacks the
// instructions they use. Other processors and compilers take the table loops, which give the same
// results.
#if defined(__GNUC__) && (defined(__x86_64__) || defined(__i386__))
#define KOVALDE_HEX_X86 1
#else
#define KOVALDE_HEX_X86 0
#endif

// Nearly all of a conversion's time goes into turning data bytes into hex digits, so that loop has
// one vector form: with SSSE3 one shuffle looks up sixteen digits at once, and one "sum of absolute
// differences" adds sixteen bytes for the checksum. Wider vectors gain little on lines of 32
// bytes. The tests build the encoder alone with KOVALDE_HEX_SSSE3=0 to check the table loop too.
#ifndef KOVALDE_HEX_SSSE3
#define KOVALDE_HEX_SSSE3 KOVALDE_HEX_X86
#endif

// Reading, digits are checked and paired sixteen at a time with SSSE3, or thirty-two with AVX2.
// AVX2 on Linux only: GCC for Windows cannot align the stack for 256-bit values.
#if KOVALDE_HEX_X86 && !defined(_WIN32)
#define KOVALDE_HEX_AVX2 1
#else
#define KOVALDE_HEX_AVX2 0
#endif

#if KOVALDE_HEX_SSSE3 || KOVALDE_HEX_X86
#include <immintrin.h>
#endif

namespace kovalde {
namespace {

// Two upper-case hex digits for every byte value, so that a byte costs one table look-up.
struct HexDigitPairs {
    char digits[256][2];
};

constexpr HexDigitPairs make_digit_pairs() {
    constexpr char kDigits[] = "0123456789ABCDEF";
    HexDigitPairs pairs{};
    for (int value = 0; value < 256; ++value) {
        pairs.digits[value][0] = kDigits[value >> 4];
        pairs.digits[value][1] = kDigits[value & 0x0F];
    }
    return pairs;
}

constexpr HexDigitPairs kHexDigitPairs = make_digit_pairs();

inline char* put_byte(char* out, unsigned value) {
    std::memcpy(out, kHexDigitPairs.digits[value & 0xFF], 2);
    return out + 2;
}

// The table form of the digit loop, which every processor runs.
struct TableDigits {
    static char* put(char* out, const std::uint8_t* data, std::size_t count, unsigned& sum) {
        for (std::size_t i = 0; i < count; ++i) {
            sum += data[i];
            out = put_byte(out, data[i]);
        }
        return out;
    }
};

// Every ':' line of the output comes from here; `Digits` is the form of the digit loop.
template <class Digits>
inline char* put_line(char* out, RecordType type, std::uint16_t address, const std::uint8_t* data,
                      std::size_t count) {
    const auto type_value = static_cast<unsigned>(type);
    // The checksum makes the sum of every byte after ':' zero modulo 256.
    unsigned sum = static_cast<unsigned>(count) + (address >> 8) + (address & 0xFFu) + type_value;
    *out++ = ':';
    out = put_byte(out, static_cast<unsigned>(count));
    out = put_byte(out, address >> 8);
    out = put_byte(out, address);
    out = put_byte(out, type_value);
    out = Digits::put(out, data, count, sum);
    out = put_byte(out, 0u - sum);
    *out++ = '\r';
    *out++ = '\n';
    return out;
}

template <class Digits>
inline std::size_t write_line(char* out, RecordType type, std::uint16_t address,
                              const std::uint8_t* data, std::size_t count) {
    return static_cast<std::size_t>(put_line<Digits>(out, type, address, data, count) - out);
}

template <class Digits>
inline std::size_t write_run(char* out, std::uint16_t address, const std::uint8_t* data,
                             std::size_t count, std::size_t record_size) {
    char* p = out;
    for (std::size_t done = 0; done < count; done += record_size) {
        p = put_line<Digits>(p, RecordType::Data, static_cast<std::uint16_t>(address + done),
                             data + done, std::min(record_size, count - done));
    }
    return static_cast<std::size_t>(p - out);
}

// The line writer and the run writer of one form of the digit loop, chosen together, once.
using LineWriter = std::size_t (*)(char* out, RecordType type, std::uint16_t address,
                                   const std::uint8_t* data, std::size_t count);
using RunWriter = std::size_t (*)(char* out, std::uint16_t address, const std::uint8_t* data,
                                  std::size_t count, std::size_t record_size);
struct Writers {
    LineWriter line;
    RunWriter run;
};

constexpr Writers kTableWriters = {write_line<TableDigits>, write_run<TableDigits>};

#if KOVALDE_HEX_SSSE3

// The digits of each byte of `bytes`, high nibble first: those of the lower eight bytes in `low`,
// of the upper eight in `high`.
__attribute__((target("ssse3"))) inline void hex_digits(__m128i bytes, __m128i& low,
                                                        __m128i& high) {
    const __m128i digits = _mm_setr_epi8('0', '1', '2', '3', '4', '5', '6', '7', '8', '9', 'A', 'B',
                                         'C', 'D', 'E', 'F');
    const __m128i nibble = _mm_set1_epi8(0x0F);
    const __m128i upper = _mm_shuffle_epi8(digits, _mm_and_si128(_mm_srli_epi16(bytes, 4), nibble));
    const __m128i lower = _mm_shuffle_epi8(digits, _mm_and_si128(bytes, nibble));
    low = _mm_unpacklo_epi8(upper, lower);
    high = _mm_unpackhi_epi8(upper, lower);
}

// The vector form: sixteen bytes at a time, then eight, then the table for the rest.
struct VectorDigits {
    __attribute__((target("ssse3"))) static char* put(char* out, const std::uint8_t* data,
                                                      std::size_t count, unsigned& sum) {
        const __m128i zero = _mm_setzero_si128();
        __m128i sums = zero;  // two 64-bit partial sums
        __m128i low;
        __m128i high;
        std::size_t i = 0;
        for (; i + 16 <= count; i += 16, out += 32) {
            const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(data + i));
            sums = _mm_add_epi64(sums, _mm_sad_epu8(bytes, zero));
            hex_digits(bytes, low, high);
            _mm_storeu_si128(reinterpret_cast<__m128i*>(out), low);
            _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 16), high);
        }
        if (i + 8 <= count) {
            const __m128i bytes = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(data + i));
            sums = _mm_add_epi64(sums, _mm_sad_epu8(bytes, zero));
            hex_digits(bytes, low, high);
            _mm_storeu_si128(reinterpret_cast<__m128i*>(out), low);
            i += 8;
            out += 16;
        }
        sum += static_cast<unsigned>(_mm_cvtsi128_si32(sums)) +
               static_cast<unsigned>(_mm_cvtsi128_si32(_mm_unpackhi_epi64(sums, sums)));
        return TableDigits::put(out, data + i, count - i, sum);
    }
};

// The templates compiled for SSSE3: `flatten` inlines the vector loop into every line, as it
// can only be inlined into code built for SSSE3.
__attribute__((target("ssse3"), flatten)) std::size_t write_line_ssse3(char* out, RecordType type,
                                                                       std::uint16_t address,
                                                                       const std::uint8_t* data,
                                                                       std::size_t count) {
    return write_line<VectorDigits>(out, type, address, data, count);
}

__attribute__((target("ssse3"), flatten)) std::size_t write_run_ssse3(char* out,
                                                                      std::uint16_t address,
                                                                      const std::uint8_t* data,
                                                                      std::size_t count,
                                                                      std::size_t record_size) {
    return write_run<VectorDigits>(out, address, data, count, record_size);
}

Writers choose_writers() {
    __builtin_cpu_init();
    if (__builtin_cpu_supports("ssse3"))
        return {write_line_ssse3, write_run_ssse3};
    return kTableWriters;
}

#else

Writers choose_writers() {
    return kTableWriters;
}

#endif

const Writers& writers() {
    static const Writers chosen = choose_writers();
    return chosen;
}

}  // namespace

std::size_t write_record(char* out, RecordType type, std::uint16_t address,
                         const std::uint8_t* data, std::size_t count) {
    return writers().line(out, type, address, data, count);
}

std::size_t write_data_records(char* out, std::uint16_t address, const std::uint8_t* data,
                               std::size_t count, std::size_t record_size) {
    return writers().run(out, address, data, count, record_size);
}

namespace {

// Decoders of the records of lines: `decode` turns the 2 * count hex digits at `digits` into
// `count` bytes at `out` and says whether each character was a hex digit and the sum of the bytes
// zero modulo 256, as a record's checksum makes it. The vector forms read up to 31 characters
// past the digits and write up to 15 bytes past the record.

// The table form, which every processor runs.
struct TableDecoder {
    bool decode(const char* digits, std::size_t count, std::uint8_t* out) const {
        int all = 0;  // negative once any character is not a digit
        unsigned sum = 0;
        for (std::size_t i = 0; i < count; ++i) {
            const int high = kDigitValue[static_cast<unsigned char>(digits[2 * i])];
            const int low = kDigitValue[static_cast<unsigned char>(digits[2 * i + 1])];
            all |= high | low;
            out[i] = static_cast<std::uint8_t>(static_cast<unsigned>(high) << 4 |
                                               static_cast<unsigned>(low));
            sum += out[i];
        }
        return all >= 0 && (sum & 0xFF) == 0;
    }
};

// The first four characters at `text`, as one number.
inline std::uint32_t first_four(const char* text) {
    std::uint32_t value;
    std::memcpy(&value, text, sizeof value);
    return value;
}

// Reads the plain lines at the start of `text` with `Decoder`, as decode_plain_records says.
template <class Decoder>
inline std::size_t read_plain_lines(const char* text, std::size_t size, PlainRecords& out) {
    // The vector forms read a whole vector of characters where a record's digits end.
    constexpr std::size_t kReadAhead = 32;
    const char* line = text;
    std::size_t left = size;
    std::size_t used = 0;   // bytes of `out` taken
    std::size_t lines = 0;  // kept apart from `out`, whose bytes the vector stores may alias
    const Decoder decoder;
    // The line before: its record's size (0 before the first line), where its digits end, its
    // size, its first three characters, and the first character of its line end.
    std::size_t count = 0;
    std::size_t digits_end = 0;
    std::size_t line_size = 0;
    std::uint32_t start = 0;
    char end = 0;
    const auto first_three = [](const char* at) {
        return first_four(at) & first_four("\xFF\xFF\xFF");
    };
    while (lines < PlainRecords::kMaxLines && used <= PlainRecords::kMaxBytes) {
        // Lines most often have the size of the one before: found with the length byte and line
        // end of that one, a line's place does not wait for its own length byte to be read.
        if (count == 0 || digits_end + kReadAhead > left || first_three(line) != start ||
            line[digits_end] != end || line[line_size - 1] != '\n') {
            // The length byte says where the line ends: its line end must stand there.
            if (left < 3 || line[0] != ':')
                break;
            const int high = kDigitValue[static_cast<unsigned char>(line[1])];
            const int low = kDigitValue[static_cast<unsigned char>(line[2])];
            if ((high | low) < 0)
                break;
            count = 5 + static_cast<std::size_t>(high << 4 | low);
            digits_end = 1 + 2 * count;
            if (digits_end + kReadAhead > left)
                break;
            end = line[digits_end];
            line_size = digits_end + (end == '\r' ? 2 : 1);
            if (line[line_size - 1] != '\n')
                break;
            start = first_three(line);
        }
        if (!decoder.decode(line + 1, count, out.bytes + used))
            break;
        out.line_size[lines++] = static_cast<std::uint16_t>(line_size);
        used += count;
        line += line_size;
        left -= line_size;
    }
    out.lines = lines;
    return size - left;
}

std::size_t decode_with_table(const char* text, std::size_t size, PlainRecords& out) {
    return read_plain_lines<TableDecoder>(text, size, out);
}

#if KOVALDE_HEX_X86

// Masks of the first n bytes of a vector, from kMasks + 32 - n, and of all but the first n, from
// kMasks + 64 - n (n up to 32).
constexpr std::uint8_t kMasks[96] = {
    0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF,
    0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF,
    0,    0,    0,    0,    0,    0,    0,    0,    0,    0,    0,    0,    0,    0,    0,    0,
    0,    0,    0,    0,    0,    0,    0,    0,    0,    0,    0,    0,    0,    0,    0,    0,
    0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF,
    0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};

// Both vector forms take the digits a vector at a time, the last one masked to those that remain,
// and look each character's two halves up in tables of sixteen: '0'-'9' are 3 then 0-9, 'A'-'F'
// and 'a'-'f' 4 or 6 then 1-6. A character is a hex digit when the classes of its halves share a
// bit (upper halves of 8 and more, and so every byte from 0x80, have none), and its value is its
// lower half plus 9 for a letter. Pairs of values become bytes with one multiply-add: first * 16
// + second.
constexpr std::uint8_t kLowerClasses[16] = {1, 3, 3, 3, 3, 3, 3, 1, 1, 1};  // 1 decimal, 2 letter
constexpr std::uint8_t kUpperClasses[16] = {0, 0, 0, 1, 2, 0, 2};
constexpr std::uint8_t kUpperOffsets[16] = {0, 0, 0, 0, 9, 0, 9};

__attribute__((target("sse2"))) inline __m128i load_16(const void* at) {
    return _mm_loadu_si128(static_cast<const __m128i*>(at));
}

// The SSSE3 form: sixteen digits at a time.
struct Ssse3Decoder {
    // The constants, set once for all the lines that one call reads.
    __attribute__((target("ssse3"))) Ssse3Decoder()
        : low_nibble(_mm_set1_epi8(0x0F)),
          lower_classes(load_16(kLowerClasses)),
          upper_classes(load_16(kUpperClasses)),
          upper_offsets(load_16(kUpperOffsets)),
          weights(_mm_set1_epi16(0x0110)) {}
    __m128i low_nibble;
    __m128i lower_classes;
    __m128i upper_classes;
    __m128i upper_offsets;
    __m128i weights;

    __attribute__((target("ssse3"))) bool decode(const char* digits, std::size_t count,
                                                 std::uint8_t* out) const {
        const std::size_t size = 2 * count;
        const std::size_t whole = size & ~std::size_t{15};  // digits in whole vectors
        __m128i classes = _mm_set1_epi8(-1);  // no byte zero while every character is a digit
        __m128i sums = _mm_setzero_si128();   // the sums of each byte of the vectors, modulo 256
        for (std::size_t done = 0; done < whole; done += 16, out += 8)
            pair<false>(digits + done, 0, out, classes, sums);
        if (whole < size)
            pair<true>(digits + whole, size - whole, out, classes, sums);
        const __m128i zero = _mm_setzero_si128();
        return _mm_movemask_epi8(_mm_cmpeq_epi8(classes, zero)) == 0 &&
               (_mm_cvtsi128_si32(_mm_sad_epu8(sums, zero)) & 0xFF) == 0;
    }

    // Sixteen digits, or with `Masked` the first `size` of them, to bytes at `out`, added to
    // `sums`; `classes` keeps the least classes of the characters taken.
    template <bool Masked>
    __attribute__((target("ssse3"))) void pair(const char* digits, std::size_t size,
                                               std::uint8_t* out, __m128i& classes,
                                               __m128i& sums) const {
        const __m128i text = load_16(digits);
        const __m128i lower = _mm_and_si128(text, low_nibble);
        const __m128i upper = _mm_and_si128(_mm_srli_epi16(text, 4), low_nibble);
        __m128i both = _mm_and_si128(_mm_shuffle_epi8(lower_classes, lower),
                                     _mm_shuffle_epi8(upper_classes, upper));
        __m128i values = _mm_add_epi8(lower, _mm_shuffle_epi8(upper_offsets, upper));
        if (Masked) {
            values = _mm_and_si128(values, load_16(kMasks + 32 - size));
            both = _mm_or_si128(both, load_16(kMasks + 64 - size));
        }
        classes = _mm_min_epu8(classes, both);
        const __m128i pairs = _mm_maddubs_epi16(values, weights);
        const __m128i bytes = _mm_packus_epi16(pairs, _mm_setzero_si128());
        _mm_storel_epi64(reinterpret_cast<__m128i*>(out), bytes);
        sums = _mm_add_epi8(sums, bytes);
    }
};

// `flatten` inlines the decoder into the loop over the lines, as it can only be inlined into code
// built for SSSE3.
__attribute__((target("ssse3"), flatten)) std::size_t decode_with_ssse3(const char* text,
                                                                        std::size_t size,
                                                                        PlainRecords& out) {
    return read_plain_lines<Ssse3Decoder>(text, size, out);
}

#endif

#if KOVALDE_HEX_AVX2

// The AVX2 form: thirty-two digits at a time, each half of a vector looked up in the same tables.
struct Avx2Decoder {
    __attribute__((target("avx2"))) Avx2Decoder()
        : low_nibble(_mm256_set1_epi8(0x0F)),
          lower_classes(_mm256_broadcastsi128_si256(load_16(kLowerClasses))),
          upper_classes(_mm256_broadcastsi128_si256(load_16(kUpperClasses))),
          upper_offsets(_mm256_broadcastsi128_si256(load_16(kUpperOffsets))),
          weights(_mm256_set1_epi16(0x0110)) {}
    __m256i low_nibble;
    __m256i lower_classes;
    __m256i upper_classes;
    __m256i upper_offsets;
    __m256i weights;

    __attribute__((target("avx2"))) bool decode(const char* digits, std::size_t count,
                                                std::uint8_t* out) const {
        const std::size_t size = 2 * count;
        const std::size_t whole = size & ~std::size_t{31};  // digits in whole vectors
        __m256i classes = _mm256_set1_epi8(-1);
        __m128i sums = _mm_setzero_si128();
        for (std::size_t done = 0; done < whole; done += 32, out += 16)
            pair<false>(digits + done, 0, out, classes, sums);
        if (whole < size)
            pair<true>(digits + whole, size - whole, out, classes, sums);
        const __m128i total = _mm_sad_epu8(sums, _mm_setzero_si128());
        const __m256i none = _mm256_cmpeq_epi8(classes, _mm256_setzero_si256());
        return _mm256_testz_si256(none, none) &&
               ((_mm_cvtsi128_si32(total) + _mm_extract_epi16(total, 4)) & 0xFF) == 0;
    }

    template <bool Masked>
    __attribute__((target("avx2"))) void pair(const char* digits, std::size_t size,
                                              std::uint8_t* out, __m256i& classes,
                                              __m128i& sums) const {
        const __m256i text = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(digits));
        const __m256i lower = _mm256_and_si256(text, low_nibble);
        const __m256i upper = _mm256_and_si256(_mm256_srli_epi16(text, 4), low_nibble);
        __m256i both = _mm256_and_si256(_mm256_shuffle_epi8(lower_classes, lower),
                                        _mm256_shuffle_epi8(upper_classes, upper));
        __m256i values = _mm256_add_epi8(lower, _mm256_shuffle_epi8(upper_offsets, upper));
        if (Masked) {
            values = _mm256_and_si256(
                values, _mm256_loadu_si256(reinterpret_cast<const __m256i*>(kMasks + 32 - size)));
            both = _mm256_or_si256(
                both, _mm256_loadu_si256(reinterpret_cast<const __m256i*>(kMasks + 64 - size)));
        }
        classes = _mm256_min_epu8(classes, both);
        const __m256i pairs = _mm256_maddubs_epi16(values, weights);
        const __m128i bytes =
            _mm_packus_epi16(_mm256_castsi256_si128(pairs), _mm256_extracti128_si256(pairs, 1));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out), bytes);
        sums = _mm_add_epi8(sums, bytes);
    }
};

__attribute__((target("avx2"), flatten)) std::size_t decode_with_avx2(const char* text,
                                                                      std::size_t size,
                                                                      PlainRecords& out) {
    return read_plain_lines<Avx2Decoder>(text, size, out);
}

#endif

std::vector<PlainRecordDecoder> runnable_decoders() {
    std::vector<PlainRecordDecoder> forms = {decode_with_table};
#if KOVALDE_HEX_X86
    __builtin_cpu_init();
    if (__builtin_cpu_supports("ssse3"))
        forms.push_back(decode_with_ssse3);
#if KOVALDE_HEX_AVX2
    if (__builtin_cpu_supports("avx2"))
        forms.push_back(decode_with_avx2);
#endif
#endif
    return forms;
}

PlainRecordDecoder chosen_decoder() {
    static const PlainRecordDecoder chosen = runnable_decoders().back();
    return chosen;
}

}  // namespace

std::size_t decode_plain_records(const char* text, std::size_t size, PlainRecords& out) {
    return chosen_decoder()(text, size, out);
}

std::vector<PlainRecordDecoder> plain_record_decoders() {
    return runnable_decoders();
}

}  // namespace kovalde
