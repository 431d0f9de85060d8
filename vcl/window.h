#pragma once

#include <string>

#include "vcl/win32.h"

namespace vcl {

// A window of a class that the layer registers itself: the application's hidden window and the
// forms. The class's window procedure leads every message to HandleMessage of the object, which
// is handed over in lpCreateParams, picked up at WM_NCCREATE and kept in GWLP_USERDATA, as no
// global map is needed then. No exception crosses back into the system's code: the application
// object shows it instead.
class TWindow {
  public:
    TWindow() = default;
    TWindow(const TWindow&) = delete;
    TWindow& operator=(const TWindow&) = delete;
    virtual ~TWindow();

    HWND Handle() const { return handle_; }

  protected:
    // Registers the window class on first use, then creates a window of it for this object.
    // Handle() stays null when the window cannot be made.
    void CreateWnd(const std::wstring& class_name, const std::wstring& caption, DWORD style,
                   int left, int top, int width, int height, HWND owner);
    // Destroys the window while the object is still whole: first thing in a destructor.
    void DestroyWnd();

    // Every message of the window; this one leaves it to the system.
    virtual LRESULT HandleMessage(UINT message, WPARAM wparam, LPARAM lparam);

  private:
    static LRESULT CALLBACK WindowProc(HWND window, UINT message, WPARAM wparam, LPARAM lparam);

    HWND handle_ = nullptr;
};

}  // namespace vcl
