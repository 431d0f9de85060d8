/*
 * Converts text between UTF-8 and UTF-16 and turns Win32 error codes into readable UTF-8. Both
 * conversions call the system twice, first to measure and then to fill a string of exactly that
 * size.
 */
#include "vcl/text.h"

#include "vcl/win32.h"

namespace vcl {

std::wstring Widen(std::string_view utf8) {
    // The system call treats a length of 0 as an error, so empty text is answered here.
    if (utf8.empty())
        return {};
    const int length = static_cast<int>(utf8.size());
    // With an explicit length no terminator is needed or counted: the two bytes C3 A9 give a size
    // of 1.
    const int size = MultiByteToWideChar(CP_UTF8, 0, utf8.data(), length, nullptr, 0);
    std::wstring wide(static_cast<std::size_t>(size), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, utf8.data(), length, wide.data(), size);
    return wide;
}

std::string Narrow(std::wstring_view wide) {
    if (wide.empty())
        return {};
    const int length = static_cast<int>(wide.size());
    const int size =
        WideCharToMultiByte(CP_UTF8, 0, wide.data(), length, nullptr, 0, nullptr, nullptr);
    std::string utf8(static_cast<std::size_t>(size), '\0');
    WideCharToMultiByte(CP_UTF8, 0, wide.data(), length, utf8.data(), size, nullptr, nullptr);
    return utf8;
}

std::string SystemErrorText(unsigned long code) {
    wchar_t* message = nullptr;
    const DWORD length = FormatMessageW(
        FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
        nullptr, code, 0, reinterpret_cast<wchar_t*>(&message), 0, nullptr);
    std::wstring text = length > 0 ? std::wstring(message, length) : std::wstring();
    // The system allocated this buffer, so it is freed here, after the copy. On failure message is
    // still null, which LocalFree accepts.
    LocalFree(message);
    while (!text.empty() && (text.back() == L'\n' || text.back() == L'\r' || text.back() == L' '))
        text.pop_back();
    // Reached when the system has no text for the code; 123456 would then read "Windows error
    // 123456".
    if (text.empty())
        return "Windows error " + std::to_string(code);
    return Narrow(text);
}

}  // namespace vcl
