#include "vcl/forms.h"

#include <objbase.h>

#include <utility>

#include "vcl/text.h"

namespace vcl {
namespace {

constexpr wchar_t kWindowClass[] = L"TApplication";
// Posted to the application's window when it has taken the focus.
constexpr UINT kHandOnFocus = WM_APP + 1;

// The executable's name without its folder, cut at its first dot, with every character after
// the first in lower case: "C:\\Tools\\KOVALDE.EXE" -> "Kovalde".
std::wstring title_from_executable() {
    std::wstring path(MAX_PATH, L'\0');
    for (;;) {
        const DWORD length =
            GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size()));
        if (length < path.size()) {
            path.resize(length);
            break;
        }
        path.resize(path.size() * 2);
    }
    std::wstring name = path.substr(path.find_last_of(L"\\/") + 1);
    name = name.substr(0, name.find(L'.'));
    if (name.size() > 1)
        CharLowerBuffW(name.data() + 1, static_cast<DWORD>(name.size() - 1));
    return name;
}

TApplication the_application;

struct ModalSearch {
    HWND application;
    HWND form;
    HWND found = nullptr;
};

// The dialog or box that holds the form disabled: a window of this thread that the application's
// window or the form owns, and the only one of them that takes input.
BOOL CALLBACK find_modal(HWND window, LPARAM data) {
    auto& search = *reinterpret_cast<ModalSearch*>(data);
    const HWND owner = GetWindow(window, GW_OWNER);
    if ((owner == search.application || owner == search.form) && window != search.form &&
        IsWindowVisible(window) && IsWindowEnabled(window)) {
        search.found = window;
        return FALSE;
    }
    return TRUE;
}

}  // namespace

TApplication* const Application = &the_application;

TApplication::ComApartment::~ComApartment() {
    if (entered_)
        CoUninitialize();
}

void TApplication::ComApartment::Enter() {
    // A failure leaves the shell's interfaces out of reach; the window works without them.
    entered_ =
        SUCCEEDED(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED | COINIT_DISABLE_OLE1DDE));
}

TApplication::~TApplication() {
    forms_.clear();
    DestroyWnd();
}

void TApplication::Initialize() {
    com_.Enter();
    title_ = title_from_executable();
    // Never seen itself (it has no size): it owns the forms and is the taskbar's button.
    const int x = GetSystemMetrics(SM_CXSCREEN) / 2;
    const int y = GetSystemMetrics(SM_CYSCREEN) / 2;
    CreateWnd(kWindowClass, title_,
              WS_POPUP | WS_CAPTION | WS_CLIPSIBLINGS | WS_SYSMENU | WS_MINIMIZEBOX, x, y, 0, 0,
              nullptr);
    if (Handle() == nullptr)
        throw Exception("cannot create the application window: " + SystemErrorText(GetLastError()));
}

void TApplication::AddForm(std::unique_ptr<TForm> form) {
    if (main_form_ == nullptr)
        main_form_ = form.get();
    forms_.push_back(std::move(form));
}

bool TApplication::IsFormMessage(MSG& message) {
    const HWND root = GetAncestor(message.hwnd, GA_ROOT);
    for (const auto& form : forms_) {
        if (form->Handle() == root && root != nullptr)
            return IsDialogMessageW(root, &message) != FALSE;
    }
    return false;
}

void TApplication::Run() {
    if (main_form_ == nullptr)
        return;
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    GetStartupInfoW(&startup);
    const int show = (startup.dwFlags & STARTF_USESHOWWINDOW) ? startup.wShowWindow : SW_SHOWNORMAL;
    if (show == SW_SHOWMINNOACTIVE) {
        ShowWindow(Handle(), SW_SHOWMINNOACTIVE);
    } else {
        ShowWindow(Handle(), SW_SHOWNOACTIVATE);
        // Maximized on request even without a maximize box, as the user asked for it.
        ShowWindow(main_form_->Handle(),
                   show == SW_SHOWMAXIMIZED ? SW_SHOWMAXIMIZED : SW_SHOWNORMAL);
    }

    MSG message{};
    for (;;) {
        const BOOL got = GetMessageW(&message, nullptr, 0, 0);
        if (got == -1)
            throw Exception("the message loop failed: " + SystemErrorText(GetLastError()));
        if (got == 0)
            break;
        // Tab, Enter and Space work in a form as in a dialog.
        if (IsFormMessage(message))
            continue;
        TranslateMessage(&message);
        DispatchMessageW(&message);
    }
}

void TApplication::ShowException(const std::exception& exception) {
    const MainFormDisabled disabled;
    MessageBoxW(Handle(), Widen(exception.what()).c_str(), title_.c_str(), MB_OK | MB_ICONERROR);
}

void TApplication::HandleException(std::exception_ptr exception) {
    try {
        std::rethrow_exception(std::move(exception));
    } catch (const EAbort&) {
        // Silent by design.
    } catch (const std::exception& error) {
        ShowException(error);
    } catch (...) {
        ShowException(Exception("Unknown error"));
    }
}

// A message box that is up belongs to the form: hidden without it, it would stay on the screen.
void TApplication::Minimize() {
    if (main_form_ != nullptr) {
        ShowOwnedPopups(main_form_->Handle(), FALSE);
        ShowWindow(main_form_->Handle(), SW_HIDE);
    }
    ShowWindow(Handle(), SW_MINIMIZE);
}

void TApplication::Restore() {
    ShowWindow(Handle(), SW_RESTORE);
    if (main_form_ != nullptr) {
        ShowWindow(main_form_->Handle(), SW_SHOWNA);
        ShowOwnedPopups(main_form_->Handle(), TRUE);
    }
    if (HWND window = WorkingWindow())
        SetForegroundWindow(window);
}

HWND TApplication::WorkingWindow() const {
    if (main_form_ == nullptr || !IsWindowVisible(main_form_->Handle()))
        return nullptr;
    if (IsWindowEnabled(main_form_->Handle()))
        return main_form_->Handle();
    ModalSearch search{Handle(), main_form_->Handle()};
    EnumThreadWindows(GetCurrentThreadId(), find_modal, reinterpret_cast<LPARAM>(&search));
    return search.found;
}

LRESULT TApplication::HandleMessage(UINT message, WPARAM wparam, LPARAM lparam) {
    if (message == TTaskbarButton::CreatedMessage() && message != 0) {
        taskbar_button_.Created(Handle());
        return 0;
    }
    switch (message) {
        case WM_SYSCOMMAND:
            switch (wparam & 0xFFF0) {
                case SC_MINIMIZE:
                    Minimize();
                    return 0;
                case SC_RESTORE:
                    Restore();
                    return 0;
                case SC_CLOSE:
                    if (main_form_ != nullptr)
                        PostMessageW(main_form_->Handle(), WM_CLOSE, 0, 0);
                    return 0;
                default:
                    break;
            }
            break;
        case WM_CLOSE:
            if (main_form_ != nullptr)
                PostMessageW(main_form_->Handle(), WM_CLOSE, 0, 0);
            return 0;
        case WM_SETFOCUS:
            // Handed on once the activation that brought the focus here is over: a window
            // activated in the middle of it would not stay active.
            PostMessageW(Handle(), kHandOnFocus, 0, 0);
            return 0;
        case kHandOnFocus:
            // The taskbar button activated this window; the main form, or the dialog or box
            // that holds it, is what the user meant.
            if (GetFocus() == Handle()) {
                if (HWND window = WorkingWindow())
                    SetForegroundWindow(window);
            }
            return 0;
        default:
            break;
    }
    return TWindow::HandleMessage(message, wparam, lparam);
}

MainFormDisabled::MainFormDisabled() {
    if (TForm* main = Application->MainForm(); main != nullptr && IsWindowEnabled(main->Handle())) {
        window_ = main->Handle();
        EnableWindow(window_, FALSE);
    }
}

MainFormDisabled::~MainFormDisabled() {
    if (window_ == nullptr || !IsWindow(window_))
        return;
    EnableWindow(window_, TRUE);
    // The application's window shows nothing and leads the keys nowhere. When the user went
    // to another program meanwhile, this thread has no active window, and none is taken.
    if (GetActiveWindow() == Application->Handle() && IsWindowVisible(window_))
        SetActiveWindow(window_);
}

}  // namespace vcl
