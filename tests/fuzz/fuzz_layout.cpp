// Feeds arbitrary text to the reader of a form's stored layout: it must return a tree or raise
// vcl::Exception with a message. Any other exception, a crash or a sanitizer report is a finding.

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string_view>

#include "vcl/exception.h"
#include "vcl/layout_reader.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* bytes, std::size_t size) {
    try {
        vcl::ReadLayout(std::string_view(reinterpret_cast<const char*>(bytes), size));
    } catch (const vcl::Exception& error) {
        if (error.Message().empty()) {
            std::fprintf(stderr, "fuzz_layout: an Exception without a message\n");
            std::abort();
        }
    }
    return 0;
}
