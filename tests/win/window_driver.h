#pragma once

#ifndef NOMINMAX
#define NOMINMAX
#endif
#ifndef UNICODE
#define UNICODE
#endif
#include <windows.h>

#include <chrono>
#include <functional>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

// Drives Kovalde.exe from outside, as a user would, with window messages: finds its windows,
// reads their texts and looks at the screen.
namespace kovalde::testing {

using namespace std::chrono_literals;

// Polls `done` every 25 ms until it holds or `timeout` has passed; true when it held.
bool WaitFor(const std::function<bool()>& done, std::chrono::milliseconds timeout = 5s);

std::wstring ClassOf(HWND window);
std::wstring TextOf(HWND window);
void SetTextOf(HWND window, const std::wstring& text);
// The process's top-level windows of that class, visible or not.
std::vector<HWND> TopLevelWindows(DWORD process, const wchar_t* class_name);
// A window's descendant of that class and id, or null.
HWND Descendant(HWND parent, const wchar_t* class_name, int id);
std::vector<HWND> Descendants(HWND parent, const wchar_t* class_name);
RECT ScreenRect(HWND window);  // the client area, in screen coordinates
COLORREF ScreenPixel(int x, int y);

// Kovalde.exe as built, or a copy of it elsewhere.
std::wstring KovaldeExe();

// A run of Kovalde.exe for one test. Closed, or failing that ended, when the object goes.
class Program {
  public:
    explicit Program(const std::wstring& exe = KovaldeExe(), std::optional<WORD> show = {},
                     const std::vector<std::wstring>& arguments = {});
    Program(const Program&) = delete;
    Program& operator=(const Program&) = delete;
    ~Program();

    DWORD Id() const { return info_.dwProcessId; }
    // The main window, once it is there (null after a timeout).
    HWND Form();
    // The application's window, which owns the main window.
    HWND AppWindow();
    // Waits for the end of the process; its exit code, or nothing after the timeout.
    std::optional<DWORD> WaitForExit(std::chrono::milliseconds timeout = 5s);

    // Drops `paths` on the main window as the shell does: a WM_DROPFILES whose DROPFILES block
    // lies in the program's own memory, where the program reads it and frees it. False when the
    // block could not be put there.
    bool DropFiles(const std::vector<std::wstring>& paths);

  private:
    PROCESS_INFORMATION info_{};
    HWND form_ = nullptr;
};

enum class BoxIcon { Information, Error, Warning, Question };

inline void PrintTo(BoxIcon icon, std::ostream* os) {
    const char* names[] = {"Information", "Error", "Warning", "Question"};
    *os << names[static_cast<int>(icon)];
}

struct MessageBoxSeen {
    HWND window = nullptr;
    HWND owner = nullptr;
    std::wstring title;
    std::wstring text;
    BoxIcon icon = BoxIcon::Information;
};

// The window that a key pressed now would reach in the thread of `window`: the one that holds
// the focus or, when none does, the active window; null when the thread has neither.
HWND KeyboardTarget(HWND window);
// Presses and releases `key` as the keyboard does, with Alt held when `alt`: the key goes to
// KeyboardTarget(window). False when there is none.
bool PressKey(HWND window, WPARAM key, bool alt = false);

// The open-file dialog of the process, once it is up (null after a timeout).
HWND WaitForOpenDialog(DWORD process, std::chrono::milliseconds timeout = 5s);
// The open-file dialogs of the process that are up now.
std::vector<HWND> OpenDialogs(DWORD process);
// Types a full path into the dialog's file-name box and presses Open.
void ChooseFile(HWND dialog, const std::wstring& path);
// Opens `folder` in the dialog, then selects `names` in it together, as quoted names typed into
// the file-name box, and presses Open.
void ChooseFiles(HWND dialog, const std::wstring& folder, const std::vector<std::wstring>& names);
void Cancel(HWND dialog);
// The text in the dialog's file-name box.
std::wstring FileNameBoxText(HWND dialog);

// A message box of the process, once it is up and drawn; nothing after the timeout.
std::optional<MessageBoxSeen> WaitForMessageBox(DWORD process,
                                                std::chrono::milliseconds timeout = 5s);
// True when no dialog or message box of the process appears within `wait`.
bool NoDialogAppears(DWORD process, std::chrono::milliseconds wait = 500ms);
void PressOk(const MessageBoxSeen& box);

// A Unix FIFO made at a Windows path, through Wine's own mapping of the path, and removed again;
// false outside Wine. Windows' calls cannot remove it, and opening it for reading waits for a
// writer: remove it with RemoveFifo before its folder goes.
bool MakeFifo(const std::wstring& path);
bool RemoveFifo(const std::wstring& path);

// A file held open by this process without sharing, so that nobody else may open it.
class LockedFile {
  public:
    explicit LockedFile(const std::wstring& path);
    LockedFile(const LockedFile&) = delete;
    LockedFile& operator=(const LockedFile&) = delete;
    ~LockedFile();
    bool ok() const { return handle_ != INVALID_HANDLE_VALUE; }

  private:
    HANDLE handle_;
};

}  // namespace kovalde::testing
