/*
 * Drives a running program from the outside, as a user or the shell would, and reads back what it
 * puts on the screen. A Program object owns the started process, and the free functions find that
 * process's windows by process id and class name, then act on the handles. Waiting is done by
 * polling: WaitFor repeats a check until it holds or time runs out, and the waits for a form, a
 * dialog, a message box or a FIFO are built on it. Messages that need an answer are sent with a
 * timeout, so a stuck program cannot stall the tests, while clicks that may start long work are
 * posted. Message boxes are recognised by their child controls and their icon by comparing pixels,
 * so the box must be visible and uncovered.
 */
#include "tests/win/window_driver.h"

#include <shlobj.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <thread>

namespace kovalde::testing {
namespace {

// The ids that the system's dialogs give their parts.
constexpr int kFileNameBox = 0x47C;
// Compared as a plain int with what GetDlgCtrlID returns, so it is 65535 here and not -1.
constexpr int kMessageText = 0xFFFF;
constexpr int kMessageIcon = 0x440;

// In milliseconds, for one message. TextOf sends two, so it can take twice as long.
constexpr UINT kMessageTimeout = 2000;

// Handed to the enumeration callbacks through their LPARAM. collect_children does not look at the
// process, so Descendants leaves it 0.
struct Search {
    DWORD process;
    const wchar_t* class_name;
    std::vector<HWND> found;
};

BOOL CALLBACK collect_top_level(HWND window, LPARAM data) {
    auto& search = *reinterpret_cast<Search*>(data);
    DWORD process = 0;
    GetWindowThreadProcessId(window, &process);
    if (process == search.process && ClassOf(window) == search.class_name)
        search.found.push_back(window);
    // TRUE keeps the enumeration going; FALSE would end it at this window.
    return TRUE;
}

// EnumChildWindows also visits children of children, so a control nested deep inside a dialog is
// found too.
BOOL CALLBACK collect_children(HWND window, LPARAM data) {
    auto& search = *reinterpret_cast<Search*>(data);
    if (ClassOf(window) == search.class_name)
        search.found.push_back(window);
    return TRUE;
}

// Open dialogs and message boxes share the class #32770, so a control found inside tells them
// apart. Visibility is checked because a dialog exists before it is shown.
bool is_open_dialog(HWND window) {
    return IsWindowVisible(window) && Descendant(window, L"ComboBoxEx32", kFileNameBox) != nullptr;
}

bool is_message_box(HWND window) {
    return IsWindowVisible(window) && Descendant(window, L"Static", kMessageText) != nullptr;
}

// A memory bitmap compatible with the screen, for drawing into and reading back.
class MemoryBitmap {
  public:
    // The members are initialised in the order they are declared, and each handle is made from
    // earlier ones, so that order must stay. The bitmap is made compatible with the screen and not
    // with memory_, because a new memory DC holds a monochrome bitmap and would yield another one.
    MemoryBitmap(int width, int height)
        : width_(width),
          height_(height),
          screen_(GetDC(nullptr)),
          memory_(CreateCompatibleDC(screen_)),
          bitmap_(CreateCompatibleBitmap(screen_, width, height)),
          old_(SelectObject(memory_, bitmap_)) {}
    // A copy would free the same GDI handles a second time.
    MemoryBitmap(const MemoryBitmap&) = delete;
    MemoryBitmap& operator=(const MemoryBitmap&) = delete;
    ~MemoryBitmap() {
        // A bitmap cannot be deleted while it is selected into a DC, so the old one goes back
        // first.
        SelectObject(memory_, old_);
        DeleteObject(bitmap_);
        DeleteDC(memory_);
        ReleaseDC(nullptr, screen_);
    }

    HDC screen() const { return screen_; }
    HDC dc() const { return memory_; }

    // The pixels, top row first, as 0x00RRGGBB.
    std::vector<std::uint32_t> pixels() const {
        SelectObject(memory_, old_);  // GetDIBits wants the bitmap out of any DC
        BITMAPINFO info{};
        info.bmiHeader.biSize = sizeof info.bmiHeader;
        info.bmiHeader.biWidth = width_;
        // A negative height asks for rows from the top down; a positive one would give the bottom
        // row first.
        info.bmiHeader.biHeight = -height_;
        info.bmiHeader.biPlanes = 1;
        // At 32 bits a pixel, rows need no padding, so width times height elements hold the
        // picture exactly.
        info.bmiHeader.biBitCount = 32;
        // The sizes are those of a bitmap that exists, so neither is negative.
        const auto rows = static_cast<UINT>(height_);
        std::vector<std::uint32_t> pixels(static_cast<std::size_t>(width_) * rows);
        GetDIBits(memory_, bitmap_, 0, rows, pixels.data(), &info, DIB_RGB_COLORS);
        // Selected again so that the DC can still be drawn on and the destructor finds the state
        // it expects.
        SelectObject(memory_, bitmap_);
        // The top byte carries no colour and its value is not defined, so it is cleared before
        // pixels are compared.
        for (auto& pixel : pixels)
            pixel &= 0xFFFFFF;
        return pixels;
    }

  private:
    int width_;
    int height_;
    HDC screen_;
    HDC memory_;
    HBITMAP bitmap_;
    HGDIOBJ old_;
};

// The pixels of a screen area, as 0x00RRGGBB.
std::vector<std::uint32_t> capture(const RECT& area) {
    const int width = area.right - area.left;
    const int height = area.bottom - area.top;
    MemoryBitmap bitmap(width, height);
    // Copies what the screen shows at this place, including any other window that covers it.
    BitBlt(bitmap.dc(), 0, 0, width, height, bitmap.screen(), area.left, area.top, SRCCOPY);
    return bitmap.pixels();
}

// The system icon `id` drawn as the message box draws it, on the given background.
std::vector<std::uint32_t> render_icon(const wchar_t* id, int width, int height,
                                       std::uint32_t background) {
    MemoryBitmap bitmap(width, height);
    // RGB() puts red in the lowest byte, while the pixels here have it in the third: 0x00F0C8A0 is
    // split into F0, C8 and A0 and passed in that order.
    HBRUSH brush =
        CreateSolidBrush(RGB(background >> 16, (background >> 8) & 0xFF, background & 0xFF));
    RECT all{0, 0, width, height};
    // The icon's transparent parts let this colour through, so it has to match the dialog's own
    // background.
    FillRect(bitmap.dc(), &all, brush);
    DeleteObject(brush);
    // An icon loaded with a null instance is shared by the system and must not be destroyed here.
    DrawIconEx(bitmap.dc(), 0, 0, LoadIconW(nullptr, id), GetSystemMetrics(SM_CXICON),
               GetSystemMetrics(SM_CYICON), 0, nullptr, DI_NORMAL);
    return bitmap.pixels();
}

// Sums the absolute differences of the three colour channels over the pixels both pictures have.
// For example, 0x102030 against 0x112233 gives 3 + 2 + 1 = 6. A pixel adds at most 765, so a
// 32-bit long is ample for an icon.
long difference(const std::vector<std::uint32_t>& a, const std::vector<std::uint32_t>& b) {
    long total = 0;
    for (std::size_t i = 0; i < a.size() && i < b.size(); ++i) {
        for (int shift = 0; shift < 24; shift += 8) {
            total += std::abs(static_cast<int>((a[i] >> shift) & 0xFF) -
                              static_cast<int>((b[i] >> shift) & 0xFF));
        }
    }
    return total;
}

// Which system icon the message box shows, judged from the screen; nothing while the icon is
// not (yet) drawn like any of them.
std::optional<BoxIcon> icon_on_screen(HWND icon) {
    const RECT area = ScreenRect(icon);
    const int width = area.right - area.left;
    const int height = area.bottom - area.top;
    // Also the way out when the box has no icon control: the null handle leaves the rectangle
    // empty. It keeps seen[0] below from reading an empty vector.
    if (width <= 0 || height <= 0)
        return std::nullopt;
    const auto seen = capture(area);
    const struct {
        const wchar_t* id;
        BoxIcon icon;
    } candidates[] = {{IDI_INFORMATION, BoxIcon::Information},
                      {IDI_ERROR, BoxIcon::Error},
                      {IDI_WARNING, BoxIcon::Warning},
                      {IDI_QUESTION, BoxIcon::Question}};
    // The closest candidate wins, and the earlier one on a tie. It must still pass the limit
    // below: for a 32 by 32 icon that is 4 * 3 * 1024 = 12288, so a half-drawn icon is turned down
    // and the caller can look again.
    long best = std::numeric_limits<long>::max();
    BoxIcon best_icon = BoxIcon::Information;
    for (const auto& candidate : candidates) {
        // The top left pixel is taken for the dialog's background, which relies on the icons being
        // transparent in that corner.
        const long d = difference(seen, render_icon(candidate.id, width, height, seen[0]));
        if (d < best) {
            best = d;
            best_icon = candidate.icon;
        }
    }
    // Drawn alike: on average under 4 levels of difference per colour channel.
    if (best > 4L * 3 * width * height)
        return std::nullopt;
    return best_icon;
}

}  // namespace

// The check runs before the clock is read, so it is made at least once even with a zero timeout,
// and once more after the last sleep. The call can therefore overrun the timeout by a sleep and
// the time the check itself takes.
bool WaitFor(const std::function<bool()>& done, std::chrono::milliseconds timeout) {
    const auto end = std::chrono::steady_clock::now() + timeout;
    for (;;) {
        if (done())
            return true;
        if (std::chrono::steady_clock::now() > end)
            return false;
        std::this_thread::sleep_for(25ms);
    }
}

std::wstring ClassOf(HWND window) {
    // Zeroed, so a window that vanished since it was enumerated gives an empty name, which matches
    // no class.
    wchar_t name[256] = {};
    GetClassNameW(window, name, 256);
    return name;
}

// Uses messages because GetWindowText does not fetch the text of a control in another process; the
// system carries the WM_GETTEXT buffer across. A window that does not answer yields a marker text,
// so a comparison fails visibly.
std::wstring TextOf(HWND window) {
    DWORD_PTR length = 0;
    if (!SendMessageTimeoutW(window, WM_GETTEXTLENGTH, 0, 0, SMTO_ABORTIFHUNG, kMessageTimeout,
                             &length)) {
        return L"<no answer>";
    }
    // The size passed with WM_GETTEXT counts the terminating null, but the reply does not, so the
    // resize below drops it again.
    std::wstring text(length + 1, L'\0');
    DWORD_PTR copied = 0;
    SendMessageTimeoutW(window, WM_GETTEXT, text.size(), reinterpret_cast<LPARAM>(text.data()),
                        SMTO_ABORTIFHUNG, kMessageTimeout, &copied);
    text.resize(copied);
    return text;
}

void SetTextOf(HWND window, const std::wstring& text) {
    DWORD_PTR result = 0;
    SendMessageTimeoutW(window, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(text.c_str()),
                        SMTO_ABORTIFHUNG, kMessageTimeout, &result);
}

std::vector<HWND> TopLevelWindows(DWORD process, const wchar_t* class_name) {
    Search search{process, class_name, {}};
    // EnumWindows returns after its last callback, so pointing it at a local is fine.
    EnumWindows(collect_top_level, reinterpret_cast<LPARAM>(&search));
    return search.found;
}

std::vector<HWND> Descendants(HWND parent, const wchar_t* class_name) {
    Search search{0, class_name, {}};
    EnumChildWindows(parent, collect_children, reinterpret_cast<LPARAM>(&search));
    return search.found;
}

// Gives the first match, or nullptr when the parent has no such control.
HWND Descendant(HWND parent, const wchar_t* class_name, int id) {
    for (HWND child : Descendants(parent, class_name)) {
        if (GetDlgCtrlID(child) == id)
            return child;
    }
    return nullptr;
}

// The client area in screen coordinates: a 300 by 200 client area whose corner is at (50, 80)
// gives left 50, top 80, right 350, bottom 280.
RECT ScreenRect(HWND window) {
    RECT rect{};
    GetClientRect(window, &rect);
    POINT origin{0, 0};
    ClientToScreen(window, &origin);
    OffsetRect(&rect, origin.x, origin.y);
    return rect;
}

// The result is a COLORREF, with red in the lowest byte, unlike the 0x00RRGGBB pixels that capture
// returns.
COLORREF ScreenPixel(int x, int y) {
    HDC screen = GetDC(nullptr);
    const COLORREF pixel = GetPixel(screen, x, y);
    ReleaseDC(nullptr, screen);
    return pixel;
}

std::wstring KovaldeExe() {
    // The build gives the program's Unix path; Wine shows the Unix root as drive Z:.
    std::wstring path = L"Z:" KOVALDE_EXE;
    for (auto& c : path) {
        if (c == L'/')
            c = L'\\';
    }
    return path;
}

Program::Program(const std::wstring& exe, std::optional<WORD> show,
                 const std::vector<std::wstring>& arguments) {
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    // Without the flag, Windows ignores wShowWindow and the program starts with its default show
    // state.
    if (show) {
        startup.dwFlags = STARTF_USESHOWWINDOW;
        startup.wShowWindow = *show;
    }
    // Quoted as the shell quotes paths; none of the tests' paths holds a quote.
    std::wstring command = L"\"" + exe + L"\"";
    for (const std::wstring& argument : arguments)
        command += L" \"" + argument + L"\"";
    // CreateProcessW may write into the command line, so it gets the string's own buffer and not a
    // constant.
    if (!CreateProcessW(exe.c_str(), command.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr,
                        &startup, &info_)) {
        // A null hProcess marks a program that did not start; the other methods test for it.
        info_ = {};
    }
}

// Asks the program to close, kills it if it is still running after three seconds, and then waits
// again, because TerminateProcess returns before the process is gone. Files the program held open
// are thus normally released before a test removes its folder.
Program::~Program() {
    if (info_.hProcess == nullptr)
        return;
    if (WaitForSingleObject(info_.hProcess, 0) == WAIT_TIMEOUT) {
        for (HWND form : TopLevelWindows(Id(), L"TMainForm"))
            PostMessageW(form, WM_CLOSE, 0, 0);
        if (WaitForSingleObject(info_.hProcess, 3000) == WAIT_TIMEOUT)
            TerminateProcess(info_.hProcess, 1);
        WaitForSingleObject(info_.hProcess, 3000);
    }
    CloseHandle(info_.hThread);
    CloseHandle(info_.hProcess);
}

// The handle is kept once found. After a timeout the result is nullptr and the next call searches
// afresh.
HWND Program::Form() {
    if (form_ == nullptr && info_.hProcess != nullptr) {
        // The application's window appears when the message loop starts, with the form complete.
        WaitFor([&] {
            for (HWND form : TopLevelWindows(Id(), L"TMainForm")) {
                if (IsWindowVisible(GetWindow(form, GW_OWNER))) {
                    form_ = form;
                    return true;
                }
            }
            return false;
        });
    }
    return form_;
}

HWND Program::AppWindow() {
    return Form() != nullptr ? GetWindow(form_, GW_OWNER) : nullptr;
}

// Nothing means that the program never started or is still running when the time is up. The exit
// code is read after the wait, since a running process would report STILL_ACTIVE.
std::optional<DWORD> Program::WaitForExit(std::chrono::milliseconds timeout) {
    if (info_.hProcess == nullptr ||
        WaitForSingleObject(info_.hProcess, static_cast<DWORD>(timeout.count())) != WAIT_OBJECT_0) {
        return std::nullopt;
    }
    DWORD code = 0;
    GetExitCodeProcess(info_.hProcess, &code);
    return code;
}

// Builds what the shell hands over in a drop, a DROPFILES header followed by the paths, inside the
// program's own memory, since a pointer into this process would mean nothing there. True says that
// the message was queued, not that the files were handled.
bool Program::DropFiles(const std::vector<std::wstring>& paths) {
    HWND form = Form();
    if (form == nullptr)
        return false;
    std::wstring list;
    for (const std::wstring& path : paths)
        list += path + L'\0';
    // Each path ends in a null and one more ends the list: "a" and "bc" become a, 0, b, c, 0, 0,
    // which is 12 bytes after the 20 of the header.
    list += L'\0';
    std::vector<char> block(sizeof(DROPFILES) + list.size() * sizeof(wchar_t));
    DROPFILES head{};
    // The offset from the start of the block to the first path.
    head.pFiles = sizeof(DROPFILES);
    head.fWide = TRUE;
    std::memcpy(block.data(), &head, sizeof head);
    std::memcpy(block.data() + sizeof head, list.data(), list.size() * sizeof(wchar_t));
    // Fixed memory is its own handle, as GlobalAlloc(GMEM_FIXED) gives it.
    void* remote = VirtualAllocEx(info_.hProcess, nullptr, block.size(), MEM_COMMIT | MEM_RESERVE,
                                  PAGE_READWRITE);
    if (remote == nullptr)
        return false;
    SIZE_T written = 0;
    if (!WriteProcessMemory(info_.hProcess, remote, block.data(), block.size(), &written) ||
        written != block.size()) {
        return false;
    }
    return PostMessageW(form, WM_DROPFILES, reinterpret_cast<WPARAM>(remote), 0) != FALSE;
}

// Key messages go to the control with the focus, not to its form. If no control of that thread has
// it, the active window stands in.
HWND KeyboardTarget(HWND window) {
    GUITHREADINFO info{};
    // GetGUIThreadInfo fails unless the size is filled in.
    info.cbSize = sizeof info;
    if (!GetGUIThreadInfo(GetWindowThreadProcessId(window, nullptr), &info))
        return nullptr;
    return info.hwndFocus != nullptr ? info.hwndFocus : info.hwndActive;
}

bool PressKey(HWND window, WPARAM key, bool alt) {
    HWND target = KeyboardTarget(window);
    if (target == nullptr)
        return false;
    // Held with Alt, a key comes as a system key, with the context code (bit 29) set.
    const UINT down = alt ? WM_SYSKEYDOWN : WM_KEYDOWN;
    const UINT up = alt ? WM_SYSKEYUP : WM_KEYUP;
    const LPARAM context = alt ? 0x20000000 : 0;
    const auto scan = static_cast<LPARAM>(MapVirtualKeyW(static_cast<UINT>(key), MAPVK_VK_TO_VSC))
                      << 16;
    // The low word is the repeat count, and the scan code starts at bit 16. Enter, scan code 0x1C,
    // goes down as 0x001C0001 and up as 0xC01C0001, the top two bits saying that it was down and
    // is now released.
    return PostMessageW(target, down, key, 1 | scan | context) &&
           PostMessageW(target, up, key, 1 | scan | context | (LPARAM{KF_REPEAT | KF_UP} << 16));
}

// Looks once, without waiting.
std::vector<HWND> OpenDialogs(DWORD process) {
    std::vector<HWND> dialogs;
    for (HWND window : TopLevelWindows(process, L"#32770")) {
        if (is_open_dialog(window))
            dialogs.push_back(window);
    }
    return dialogs;
}

HWND WaitForOpenDialog(DWORD process, std::chrono::milliseconds timeout) {
    HWND dialog = nullptr;
    WaitFor(
        [&] {
            for (HWND window : TopLevelWindows(process, L"#32770")) {
                if (is_open_dialog(window)) {
                    dialog = window;
                    return true;
                }
            }
            return false;
        },
        timeout);
    return dialog;
}

std::wstring FileNameBoxText(HWND dialog) {
    return TextOf(Descendant(dialog, L"ComboBoxEx32", kFileNameBox));
}

void ChooseFile(HWND dialog, const std::wstring& path) {
    // SetTextOf sends its message, so the path is normally in the box before the click is queued.
    SetTextOf(Descendant(dialog, L"ComboBoxEx32", kFileNameBox), path);
    // Posted: the click only returns once the program has done its work.
    PostMessageW(Descendant(dialog, L"Button", IDOK), BM_CLICK, 0, 0);
}

// Works in two steps: the folder is entered first, so that the bare names are then looked up in
// it.
void ChooseFiles(HWND dialog, const std::wstring& folder, const std::vector<std::wstring>& names) {
    HWND box = Descendant(dialog, L"ComboBoxEx32", kFileNameBox);
    SetTextOf(box, folder);
    // Sent: it returns once the dialog shows the folder.
    DWORD_PTR result = 0;
    SendMessageTimeoutW(Descendant(dialog, L"Button", IDOK), BM_CLICK, 0, 0, SMTO_ABORTIFHUNG,
                        kMessageTimeout, &result);
    // Several names go into the one box, quoted and separated by spaces: "one.bin" "two.bin".
    std::wstring quoted;
    for (const std::wstring& name : names)
        quoted += (quoted.empty() ? L"\"" : L" \"") + name + L"\"";
    SetTextOf(box, quoted);
    PostMessageW(Descendant(dialog, L"Button", IDOK), BM_CLICK, 0, 0);
}

void Cancel(HWND dialog) {
    PostMessageW(Descendant(dialog, L"Button", IDCANCEL), BM_CLICK, 0, 0);
}

std::optional<MessageBoxSeen> WaitForMessageBox(DWORD process, std::chrono::milliseconds timeout) {
    std::optional<MessageBoxSeen> seen;
    WaitFor(
        [&] {
            for (HWND window : TopLevelWindows(process, L"#32770")) {
                if (!is_message_box(window))
                    continue;
                const auto icon = icon_on_screen(Descendant(window, L"Static", kMessageIcon));
                // The box is up but its icon is not drawn yet, so the next poll tries again. A box
                // without an icon is never reported.
                if (!icon)
                    return false;
                seen = MessageBoxSeen{window, GetWindow(window, GW_OWNER), TextOf(window),
                                      TextOf(Descendant(window, L"Static", kMessageText)), *icon};
                return true;
            }
            return false;
        },
        timeout);
    return seen;
}

// Takes the whole wait when nothing appears, and ends early with false at the first visible dialog
// of either kind.
bool NoDialogAppears(DWORD process, std::chrono::milliseconds wait) {
    return !WaitFor(
        [&] {
            for (HWND window : TopLevelWindows(process, L"#32770")) {
                if (IsWindowVisible(window))
                    return true;
            }
            return false;
        },
        wait);
}

// Returns before the box has closed; a caller that needs it gone must wait for that.
void PressOk(const MessageBoxSeen& box) {
    PostMessageW(Descendant(box.window, L"Button", IDOK), BM_CLICK, 0, 0);
}

namespace {

// Runs a Unix program on a Windows path, which Wine maps to its Unix path. Wine starts such a
// program without a handle to wait on, so the caller watches for its effect.
bool run_on_unix_path(const std::wstring& program, const std::wstring& path) {
    using UnixName = char*(CDECL*)(const wchar_t*);
    const auto unix_name = reinterpret_cast<UnixName>(reinterpret_cast<void*>(
        GetProcAddress(GetModuleHandleW(L"kernel32"), "wine_get_unix_file_name")));
    // Only Wine exports this function, so on Windows itself the helper reports failure here.
    if (unix_name == nullptr)
        return false;
    char* name = unix_name(path.c_str());
    if (name == nullptr)
        return false;
    std::wstring command = program + L" \"";
    // Going through unsigned char keeps a byte above 0x7F from being sign-extended: 0xC3 becomes
    // 0x00C3 and not 0xFFC3.
    for (const char* c = name; *c != '\0'; ++c)
        command += static_cast<wchar_t>(static_cast<unsigned char>(*c));
    command += L"\"";
    // Wine allocates the name on the process heap and leaves it to the caller to free.
    HeapFree(GetProcessHeap(), 0, name);
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION info{};
    // There is no separate application name because `program` carries its options too;
    // CreateProcessW takes the first word of the command line as the program.
    if (!CreateProcessW(nullptr, command.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr,
                        &startup, &info)) {
        return false;
    }
    if (info.hThread != nullptr)
        CloseHandle(info.hThread);
    if (info.hProcess != nullptr)
        CloseHandle(info.hProcess);
    // True means started, not finished or successful.
    return true;
}

// A FIFO has no attributes under Wine; a search finds it without opening it.
bool exists(const std::wstring& path) {
    WIN32_FIND_DATAW found{};
    HANDLE search = FindFirstFileW(path.c_str(), &found);
    if (search == INVALID_HANDLE_VALUE)
        return false;
    FindClose(search);
    return true;
}

}  // namespace

// The FIFO showing up on disk is the proof of success, and the mode gives access to its owner
// alone.
bool MakeFifo(const std::wstring& path) {
    return run_on_unix_path(L"/usr/bin/mkfifo -m 600", path) &&
           WaitFor([&] { return exists(path); });
}

bool RemoveFifo(const std::wstring& path) {
    return run_on_unix_path(L"/usr/bin/rm -f", path) && WaitFor([&] { return !exists(path); });
}

// A share mode of 0 refuses other opens of the file for as long as this object lives. The file
// must already exist, and callers check ok() before relying on the lock.
LockedFile::LockedFile(const std::wstring& path)
    : handle_(CreateFileW(path.c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING,
                          FILE_ATTRIBUTE_NORMAL, nullptr)) {}

LockedFile::~LockedFile() {
    if (ok())
        CloseHandle(handle_);
}

}  // namespace kovalde::testing
