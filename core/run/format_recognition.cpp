#include "core/run/format_recognition.h"

#include <cstdint>
#include <string>

#include "core/formats/elf_reader.h"
#include "core/run/conversion_failure.h"

namespace kovalde {

std::optional<InputFormat> format_by_name(const std::filesystem::path& path) {
    std::string extension = path.extension().u8string();
    for (char& c : extension)
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    for (const char* hex : {".hex", ".ihex", ".ihx"})
        if (extension == hex)
            return InputFormat::Ihex;
    for (const char* srec : {".srec", ".s19", ".s28", ".s37", ".mot"})
        if (extension == srec)
            return InputFormat::Srec;
    return std::nullopt;
}

InputFormat recognise_format(const std::filesystem::path& path, bool from_standard_input,
                             Input& input) {
    if (!from_standard_input)
        if (const auto format = format_by_name(path))
            return *format;
    make_random_access(input);
    std::uint8_t magic[4] = {};
    const std::size_t got = failing_as(
        OutcomeKind::ReadFailed, [&] { return input.readable().read_at(0, magic, sizeof magic); });
    if (has_elf_magic(magic, got))
        return InputFormat::Elf;
    failing_as(OutcomeKind::ReadFailed, [&] { input.readable().rewind(); });
    return InputFormat::Binary;
}

}  // namespace kovalde
