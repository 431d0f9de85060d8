#pragma once

// Holds: TBorderStyle, TPosition, TCursor, TDropFilesEvent, TForm, TApplication, Application,
// MainFormDisabled.

#include <exception>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "vcl/classes.h"
#include "vcl/controls.h"
#include "vcl/graphics.h"
#include "vcl/taskbar.h"
#include "vcl/win32.h"
#include "vcl/window.h"

namespace vcl {

enum TBorderStyle { bsSizeable, bsSingle };
enum TPosition { poDesigned, poDefaultPosOnly };
// The mouse pointer over a form: its own, or the arrow with the hourglass of work going on.
enum TCursor { crDefault, crAppStart };

// Files dropped on a form, full paths in the order the shell gives them.
using TDropFilesEvent = std::function<void(std::vector<std::wstring> files)>;

// A top-level window built from its stored layout: the RCDATA resource named after its class in
// capitals (TMainForm -> TMAINFORM). The layout's components are created by class name, stored in
// the fields that the form publishes, and their events bound to its handlers.
class TForm : public TComponent, public TWindow {
  public:
    explicit TForm(std::string class_name);
    ~TForm() override;

    const char* ClassName() const override { return class_name_.c_str(); }
    void ReadProperty(const LayoutProperty& property, const TPublished& published) override;

    // The window's current title.
    std::wstring Caption() const;

    // Reads the layout and creates the window, hidden, then runs DoCreate. Called once, by
    // TApplication::CreateForm.
    void Load();

    // Asks the window to close, as its close box does: CloseQuery may refuse.
    void Close();

    // Files dropped from the shell go to OnDropFiles while the form accepts them; the mouse
    // pointer says no otherwise.
    void SetAcceptFiles(bool accept);
    TDropFilesEvent OnDropFiles;

    // The pointer over the form and its controls; the dialogs and boxes keep their own.
    void SetCursor(TCursor cursor);

  protected:
    // Names the form's fields and handlers, for binding the layout to them.
    virtual void Publish(TPublished& published) = 0;
    // Runs once the window and its controls exist, before the window is shown.
    virtual void DoCreate() {}
    // Runs when the window is asked to close; false keeps it open.
    virtual bool CloseQuery() { return true; }
    // Runs when the system asks whether the session may end (logoff, shutdown); false asks it
    // to wait, and the user then decides. Must not ask the user anything itself.
    virtual bool QueryEndSession() { return true; }
    // Runs when the session ends after all; the system may end the program as soon as this
    // returns, so work still going on must be stopped and tidied away before then.
    virtual void EndSession() {}

  private:
    LRESULT HandleMessage(UINT message, WPARAM wparam, LPARAM lparam) override;

    void ApplyLayout(const LayoutObject& layout, const TPublished& published);
    void Scale();
    void CreateWindowHandle();
    void FocusControl();
    TControl* FirstTabStop() const;

    std::string class_name_;
    std::wstring caption_;
    int client_width_ = 0;
    int client_height_ = 0;
    int left_ = 0;
    int top_ = 0;
    int pixels_per_inch_ = 96;
    int text_height_ = 0;
    TBorderStyle border_style_ = bsSizeable;
    bool system_menu_ = true;
    bool minimize_box_ = true;
    bool maximize_box_ = true;
    TPosition position_ = poDesigned;
    TColor color_ = clBtnFace;
    TFont font_;
    GdiObject<HBRUSH> brush_;

    std::vector<std::unique_ptr<TComponent>> components_;
    std::vector<TControl*> controls_;
    HWND focused_ = nullptr;  // the control to give the focus back to on activation
    TCursor cursor_ = crDefault;
};

// The application object: its hidden window owns the forms and carries the taskbar button, which
// shows Title; Run is the program's message loop.
class TApplication : public TWindow {
  public:
    TApplication() = default;
    ~TApplication() override;

    // Creates the hidden application window. Called once, first.
    void Initialize();

    // Builds a form of class T from its layout; the first one becomes the main form. `reference`
    // stays empty when building fails.
    template <class T>
    void CreateForm(T*& reference) {
        auto form = std::make_unique<T>();
        form->Load();
        reference = form.get();
        AddForm(std::move(form));
    }

    // Shows the main form and processes messages until it is closed.
    void Run();

    // Shows an exception's message in an error box titled with Title, owned by the hidden window.
    void ShowException(const std::exception& exception);
    // What an exception that escapes an event handler comes to: EAbort is dropped, any other
    // is shown, and the program goes on.
    void HandleException(std::exception_ptr exception);

    // Hides the main form, with a message box of its that is up, and minimizes the application
    // to its taskbar button; and back, to the form or to the dialog or box that holds it.
    void Minimize();
    void Restore();

    TForm* MainForm() const { return main_form_; }
    const std::wstring& Title() const { return title_; }
    // The taskbar button, which belongs to the application's window.
    TTaskbarButton& TaskbarButton() { return taskbar_button_; }

  private:
    LRESULT HandleMessage(UINT message, WPARAM wparam, LPARAM lparam) override;
    void AddForm(std::unique_ptr<TForm> form);
    bool IsFormMessage(MSG& message);
    // Where the user works: the main form, or the dialog or box that holds it disabled; null
    // while the form is hidden, or between a dialog's end and the form's return.
    HWND WorkingWindow() const;

    // COM on this thread, for the shell's interfaces; it outlives every object that uses it.
    class ComApartment {
      public:
        ComApartment() = default;
        ComApartment(const ComApartment&) = delete;
        ComApartment& operator=(const ComApartment&) = delete;
        ~ComApartment();
        void Enter();

      private:
        bool entered_ = false;
    };

    ComApartment com_;
    TTaskbarButton taskbar_button_;
    std::wstring title_;
    std::vector<std::unique_ptr<TForm>> forms_;
    TForm* main_form_ = nullptr;
};

extern TApplication* const Application;

// While it lives, the main form is disabled, for a dialog or box that the application's window
// owns: the system disables only the owner. When it goes, the form is enabled again and gets
// back the activation that the system hands to the owner as the dialog or box closes, so that
// the keyboard goes on where it was, on the form's focused control.
class MainFormDisabled {
  public:
    MainFormDisabled();
    MainFormDisabled(const MainFormDisabled&) = delete;
    MainFormDisabled& operator=(const MainFormDisabled&) = delete;
    ~MainFormDisabled();

  private:
    HWND window_ = nullptr;
};

}  // namespace vcl
