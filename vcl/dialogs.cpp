#include "vcl/dialogs.h"

#include <commdlg.h>

#include <algorithm>
#include <cstdio>
#include <cwchar>
#include <utility>
#include <vector>

#include "vcl/forms.h"
#include "vcl/layout_values.h"
#include "vcl/text.h"

namespace vcl {
namespace {

// Far above MAX_PATH, so that long paths (up to the system's limit) come back whole.
constexpr DWORD kFileNameBuffer = 32768;

struct NamedOption {
    std::string_view name;
    DWORD flag;
};

constexpr NamedOption kOptions[] = {
    {"ofReadOnly", OFN_READONLY},
    {"ofAllowMultiSelect", OFN_ALLOWMULTISELECT},
    {"ofHideReadOnly", OFN_HIDEREADONLY},
    {"ofNoChangeDir", OFN_NOCHANGEDIR},
    {"ofNoValidate", OFN_NOVALIDATE},
    {"ofPathMustExist", OFN_PATHMUSTEXIST},
    {"ofFileMustExist", OFN_FILEMUSTEXIST},
    {"ofShareAware", OFN_SHAREAWARE},
    {"ofNoReadOnlyReturn", OFN_NOREADONLYRETURN},
    {"ofNoNetworkButton", OFN_NONETWORKBUTTON},
    {"ofNoDereferenceLinks", OFN_NODEREFERENCELINKS},
    {"ofEnableSizing", OFN_ENABLESIZING},
    {"ofDontAddToRecent", OFN_DONTADDTORECENT},
    {"ofForceShowHidden", OFN_FORCESHOWHIDDEN},
};

// "a|b|c|d" -> "a\0b\0c\0d\0\0", as the dialog takes its filter.
std::wstring filter_pairs(const std::wstring& filter) {
    std::wstring pairs = filter;
    for (auto& c : pairs) {
        if (c == L'|')
            c = L'\0';
    }
    pairs.push_back(L'\0');
    pairs.push_back(L'\0');
    return pairs;
}

// What the explorer-style dialog writes into its buffer: one full path, or, for several files,
// their folder and then each name, every text ending in a zero and the list in an empty one. A
// single path is taken alone whatever follows it, as a text left over from the path offered
// may follow it; several names are only read after a folder.
std::vector<std::wstring> chosen_files(const std::vector<wchar_t>& buffer) {
    std::vector<std::wstring> texts;
    for (std::size_t at = 0; at < buffer.size() && buffer[at] != L'\0';) {
        texts.emplace_back(buffer.data() + at, wcsnlen(buffer.data() + at, buffer.size() - at));
        at += texts.back().size() + 1;
    }
    if (texts.size() < 2)
        return texts;
    const DWORD attributes = GetFileAttributesW(texts.front().c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES || !(attributes & FILE_ATTRIBUTE_DIRECTORY))
        return {texts.front()};
    std::wstring folder = texts.front();
    if (folder.back() != L'\\')
        folder.push_back(L'\\');
    std::vector<std::wstring> files;
    for (std::size_t i = 1; i < texts.size(); ++i)
        files.push_back(folder + texts[i]);
    return files;
}

// Moves the dialog, keeping its size, onto the main window's monitor.
void place_dialog(HWND dialog) {
    TForm* main = Application->MainForm();
    HMONITOR monitor =
        MonitorFromWindow(main != nullptr ? main->Handle() : dialog, MONITOR_DEFAULTTONEAREST);
    MONITORINFO info{};
    info.cbSize = sizeof info;
    RECT rect{};
    if (!GetMonitorInfoW(monitor, &info) || !GetWindowRect(dialog, &rect))
        return;
    const RECT& screen = info.rcMonitor;
    const int width = rect.right - rect.left;
    const int height = rect.bottom - rect.top;
    SetWindowPos(dialog, nullptr, screen.left + (screen.right - screen.left - width) / 2,
                 screen.top + (screen.bottom - screen.top - height) / 3, 0, 0,
                 SWP_NOACTIVATE | SWP_NOSIZE | SWP_NOZORDER);
}

// The explorer dialog calls this for its (empty) child dialog; CDN_INITDONE comes once the dialog
// has its final size.
UINT_PTR CALLBACK dialog_hook(HWND child, UINT message, WPARAM, LPARAM lparam) {
    if (message == WM_NOTIFY && reinterpret_cast<NMHDR*>(lparam)->code == CDN_INITDONE)
        place_dialog(GetParent(child));
    return 0;
}

}  // namespace

void TOpenDialog::ReadProperty(const LayoutProperty& property, const TPublished&) {
    const std::string& name = property.name;
    if (name == "Filter") {
        filter_ = Widen(AsString(property));
    } else if (name == "FilterIndex") {
        filter_index_ = AsInteger(property);
    } else if (name == "FileName") {
        file_name_ = Widen(AsString(property));
    } else if (name == "Title") {
        title_ = Widen(AsString(property));
    } else if (name == "InitialDir") {
        initial_dir_ = Widen(AsString(property));
    } else if (name == "DefaultExt") {
        default_ext_ = Widen(AsString(property));
    } else if (name == "Options") {
        flags_ = 0;
        for (const std::string& option : AsSet(property)) {
            DWORD flag = 0;
            for (const auto& named : kOptions) {
                if (named.name == option)
                    flag = named.flag;
            }
            if (flag == 0)
                BadValue(property, "unsupported option " + option);
            flags_ |= flag;
        }
    } else if (name == "Left" || name == "Top") {
        // Where the designer showed the icon of this invisible component.
        AsInteger(property);
    } else {
        UnknownProperty(property, ClassName());
    }
}

bool TOpenDialog::Execute() {
    const std::wstring filter = filter_pairs(filter_);
    std::vector<wchar_t> buffer(kFileNameBuffer, L'\0');
    file_name_.copy(buffer.data(), std::min<std::size_t>(file_name_.size(), kFileNameBuffer - 1));

    OPENFILENAMEW dialog{};
    dialog.lStructSize = sizeof dialog;
    dialog.hwndOwner = Application->Handle();
    dialog.hInstance = GetModuleHandleW(nullptr);
    dialog.lpstrFilter = filter_.empty() ? nullptr : filter.c_str();
    dialog.nFilterIndex = static_cast<DWORD>(filter_index_);
    dialog.lpstrFile = buffer.data();
    dialog.nMaxFile = kFileNameBuffer;
    dialog.lpstrInitialDir = initial_dir_.empty() ? nullptr : initial_dir_.c_str();
    dialog.lpstrTitle = title_.empty() ? nullptr : title_.c_str();
    dialog.lpstrDefExt = default_ext_.empty() ? nullptr : default_ext_.c_str();
    dialog.Flags = flags_ | OFN_EXPLORER | OFN_ENABLEHOOK;
    dialog.lpfnHook = dialog_hook;

    BOOL chosen = FALSE;
    {
        MainFormDisabled disabled;
        chosen = GetOpenFileNameW(&dialog);
    }
    if (chosen) {
        files_ = chosen_files(buffer);
        file_name_ = files_.empty() ? std::wstring() : files_.front();
        filter_index_ = static_cast<int>(dialog.nFilterIndex);
        return true;
    }
    if (const DWORD error = CommDlgExtendedError(); error != 0) {
        char code[16];
        std::snprintf(code, sizeof code, "0x%04lX", static_cast<unsigned long>(error));
        throw Exception(std::string("The open-file dialog failed (error ") + code + ")");
    }
    return false;
}

}  // namespace vcl
