#include "core/formats/hex_record.h"

#include <algorithm>
#include <cstring>

// Nearly all of a conversion's time goes into turning data bytes into hex digits, so that loop has
// one vector form: with SSSE3 one shuffle looks up sixteen digits at once, and one "sum of absolute
// differences" adds sixteen bytes for the checksum. It is chosen at run time, because the x86
// baseline that the programs are built for (SSE2, or nothing for 32-bit) lacks the shuffle. Wider
// vectors gain little on lines of 32 bytes. Other processors and compilers take the table loop,
// which gives the same text; the tests build it alone with KOVALDE_HEX_SSSE3=0 to check it too.
#ifndef KOVALDE_HEX_SSSE3
#if defined(__GNUC__) && (defined(__x86_64__) || defined(__i386__))
#define KOVALDE_HEX_SSSE3 1
#else
#define KOVALDE_HEX_SSSE3 0
#endif
#endif

#if KOVALDE_HEX_SSSE3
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

}  // namespace kovalde
