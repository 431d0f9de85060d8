#pragma once

#include <string>
#include <string_view>

namespace vcl {

// The layer keeps texts as UTF-8 in layouts and messages and hands them to Win32 as UTF-16.
std::wstring Widen(std::string_view utf8);
std::string Narrow(std::wstring_view wide);

// The system's explanation of a Win32 error code, without the trailing line break.
std::string SystemErrorText(unsigned long code);

}  // namespace vcl
