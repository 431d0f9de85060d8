#pragma once

#include <string>
#include <string_view>

// Text between the core's UTF-8 and the wide strings of the system's Unicode calls: UTF-16 where
// wchar_t has 16 bits (Windows), UTF-32 where it has 32. Plain C++, so that the rules are the same
// and tested on every platform.
namespace kovalde {

// A surrogate without its other half, or a value beyond U+10FFFF, becomes U+FFFD, as the
// system's own conversion makes it.
std::string utf8_from_wide(std::wstring_view text);

// Each byte that starts no well-formed UTF-8 sequence becomes U+FFFD.
std::wstring wide_from_utf8(std::string_view text);

}  // namespace kovalde
