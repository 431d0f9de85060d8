/*
 * Ties a Win32 window to a C++ object and routes its messages to the virtual HandleMessage.
 * CreateWnd passes the object along, WindowProc links the two at WM_NCCREATE and unlinks them at
 * WM_NCDESTROY, and handle_ is non-null only in between.
 */
#include "vcl/window.h"

#include <exception>

#include "vcl/forms.h"
#include "vcl/text.h"

namespace vcl {

TWindow::~TWindow() {
    DestroyWnd();
}

void TWindow::CreateWnd(const std::wstring& class_name, const std::wstring& caption, DWORD style,
                        int left, int top, int width, int height, HWND owner) {
    const HINSTANCE instance = GetModuleHandleW(nullptr);
    WNDCLASSEXW window_class{};
    // Later windows of the same class find it registered and skip this block.
    if (!GetClassInfoExW(instance, class_name.c_str(), &window_class)) {
        window_class.cbSize = sizeof window_class;
        window_class.lpfnWndProc = WindowProc;
        window_class.hInstance = instance;
        window_class.hIcon = LoadIconW(instance, L"MAINICON");
        window_class.hCursor = LoadCursorW(nullptr, IDC_ARROW);
        window_class.lpszClassName = class_name.c_str();
        if (RegisterClassExW(&window_class) == 0)
            throw Exception("cannot register the window class " + Narrow(class_name) + ": " +
                            SystemErrorText(GetLastError()));
    }
    // WM_NCCREATE stores the handle in handle_.
    CreateWindowExW(0, class_name.c_str(), caption.c_str(), style, left, top, width, height, owner,
                    nullptr, instance, this);
}

void TWindow::DestroyWnd() {
    // WM_NCDESTROY clears handle_, so the second call, from the base destructor after a derived
    // one, does nothing.
    if (handle_ != nullptr)
        DestroyWindow(handle_);
}

LRESULT TWindow::HandleMessage(UINT message, WPARAM wparam, LPARAM lparam) {
    return DefWindowProcW(handle_, message, wparam, lparam);
}

LRESULT CALLBACK TWindow::WindowProc(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
    if (message == WM_NCCREATE) {
        auto* object =
            static_cast<TWindow*>(reinterpret_cast<CREATESTRUCTW*>(lparam)->lpCreateParams);
        SetWindowLongPtrW(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(object));
        // Set before the message is passed on, because HandleMessage already uses handle_ for this
        // very message, while CreateWindowExW has yet to return.
        object->handle_ = window;
    }
    // Null for the few messages that come before WM_NCCREATE.
    auto* object = reinterpret_cast<TWindow*>(GetWindowLongPtrW(window, GWLP_USERDATA));
    if (object == nullptr)
        return DefWindowProcW(window, message, wparam, lparam);
    // The last message of the window. Both links are cut first, so nothing reaches the object
    // through a dead handle; HandleMessage does not see this message.
    if (message == WM_NCDESTROY) {
        object->handle_ = nullptr;
        SetWindowLongPtrW(window, GWLP_USERDATA, 0);
        return DefWindowProcW(window, message, wparam, lparam);
    }
    try {
        return object->HandleMessage(message, wparam, lparam);
    } catch (...) {
        Application->HandleException(std::current_exception());
        // The system takes 0 as the message's result; for WM_NCCREATE that means the window is not
        // created.
        return 0;
    }
}

}  // namespace vcl
