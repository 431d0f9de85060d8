#pragma once

#include <string>

#include "tests/support/reference_hex.h"
#include "tests/support/temp_folder.h"

namespace kovalde::testing {

// The window's caption and the box's text after a conversion, as the tests read them back.
inline const std::wstring kCaption = L"KOVALDE";
inline const std::wstring kConverted = L"ARQUIVO CONVERTIDO PARA .HEX";

// The HEX that the window writes of `data`: records of 32 bytes from address 0.
inline std::string expected_hex(const Bytes& data) {
    return reference_hex(data, 32, 0);
}

}  // namespace kovalde::testing
