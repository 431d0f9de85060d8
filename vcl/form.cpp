/*
 * Turns a stored layout into a top-level window and then answers that window's messages. Load
 * drives the first part: the layout is read from the program's resources, its properties and
 * components are taken in, sizes are fitted to the screen's font, and only then are the windows
 * created from the final numbers. The form owns its components; the list of controls holds plain
 * pointers into them, in layout order, and the later steps walk that list. Afterwards
 * HandleMessage passes notifications to the control concerned and decides on focus, closing and
 * the end of the session.
 */
#include "vcl/forms.h"

#include <shellapi.h>

#include <map>
#include <string_view>
#include <utility>

#include "vcl/dialogs.h"
#include "vcl/layout_reader.h"
#include "vcl/layout_values.h"
#include "vcl/stdctrls.h"
#include "vcl/text.h"

namespace vcl {
namespace {

// Child controls get window ids from here on, in layout order.
constexpr int kFirstControlId = 100;

// Class names match exactly, case included. A component class needs a branch here before a layout
// can use it; anything else ends loading with the layout's line number.
std::unique_ptr<TComponent> create_component(const LayoutObject& object) {
    if (object.class_name == "TLabel")
        return std::make_unique<TLabel>();
    if (object.class_name == "TButton")
        return std::make_unique<TButton>();
    if (object.class_name == "TOpenDialog")
        return std::make_unique<TOpenDialog>();
    throw Exception("layout line " + std::to_string(object.line) + ": unknown class " +
                    object.class_name);
}

// Only a to z are raised, so the result does not depend on the locale; other characters pass
// unchanged, and TForm1 becomes TFORM1.
std::wstring resource_name(const std::string& class_name) {
    std::wstring name = Widen(class_name);
    for (auto& c : name) {
        if (c >= L'a' && c <= L'z')
            c = static_cast<wchar_t>(c - L'a' + L'A');
    }
    return name;
}

// The view points straight into the loaded module, so there is nothing to free and it stays valid
// while the program runs. Its end comes from the resource's size, as no closing zero is promised.
// A failure at any step carries a null down to the one check.
std::string_view layout_resource(const std::string& class_name) {
    const HMODULE module = GetModuleHandleW(nullptr);
    const HRSRC resource = FindResourceW(module, resource_name(class_name).c_str(), RT_RCDATA);
    const HGLOBAL loaded = resource != nullptr ? LoadResource(module, resource) : nullptr;
    const void* data = loaded != nullptr ? LockResource(loaded) : nullptr;
    if (data == nullptr)
        throw Exception("the program has no layout for " + class_name);
    return {static_cast<const char*>(data), SizeofResource(module, resource)};
}

// The paths in a drop; the drop is finished (its memory freed) on every path out.
std::vector<std::wstring> dropped_files(HDROP drop) {
    struct Finish {
        HDROP drop;
        ~Finish() { DragFinish(drop); }
    } finish{drop};
    std::vector<std::wstring> files;
    // The index 0xFFFFFFFF asks for the number of files instead of a path.
    const UINT count = DragQueryFileW(drop, 0xFFFFFFFF, nullptr, 0);
    for (UINT i = 0; i < count; ++i) {
        // The first query returns the length without the closing zero, hence one more; the second
        // returns what was copied, again without it. A path of 10 characters gets a buffer of 11
        // and is cut back to 10.
        std::wstring path(DragQueryFileW(drop, i, nullptr, 0) + std::size_t{1}, L'\0');
        path.resize(DragQueryFileW(drop, i, path.data(), static_cast<UINT>(path.size())));
        if (!path.empty())
            files.push_back(std::move(path));
    }
    return files;
}

// True when the mouse pointer is over `form` or one of its controls.
bool pointer_over(HWND form) {
    POINT at{};
    if (!GetCursorPos(&at))
        return false;
    // Over a control this gives the control's own window and not the form's, so children must be
    // tested too.
    const HWND under = WindowFromPoint(at);
    return under != nullptr && (under == form || IsChild(form, under));
}

}  // namespace

TForm::TForm(std::string class_name) : class_name_(std::move(class_name)) {}

// The window goes first, while the components that its controls lead to still exist.
TForm::~TForm() {
    DestroyWnd();
}

// Before the window exists the layout's text is the answer; afterwards the window itself is asked,
// so a title changed since then is seen.
std::wstring TForm::Caption() const {
    if (Handle() == nullptr)
        return caption_;
    std::wstring text(static_cast<std::size_t>(GetWindowTextLengthW(Handle())) + 1, L'\0');
    text.resize(static_cast<std::size_t>(
        GetWindowTextW(Handle(), text.data(), static_cast<int>(text.size()))));
    return text;
}

void TForm::ReadProperty(const LayoutProperty& property, const TPublished&) {
    const std::string& name = property.name;
    if (name == "Caption") {
        caption_ = Widen(AsString(property));
    } else if (name == "ClientWidth") {
        client_width_ = AsInteger(property);
    } else if (name == "ClientHeight") {
        client_height_ = AsInteger(property);
    } else if (name == "Left") {
        left_ = AsInteger(property);
    } else if (name == "Top") {
        top_ = AsInteger(property);
    } else if (name == "PixelsPerInch") {
        pixels_per_inch_ = AsInteger(property);
        // Zero must not get through: Scale divides by this value, and by the text height below.
        if (pixels_per_inch_ <= 0)
            BadValue(property, "must be above 0");
    } else if (name == "TextHeight") {
        text_height_ = AsInteger(property);
        if (text_height_ <= 0)
            BadValue(property, "must be above 0");
    } else if (name == "Color") {
        color_ = ReadColor(property);
    } else if (name == "BorderStyle") {
        // The cast relies on the names standing in the order of the enum's values; the same goes
        // for Position below.
        border_style_ = static_cast<TBorderStyle>(AsChoice(property, {"bsSizeable", "bsSingle"}));
    } else if (name == "BorderIcons") {
        // The set replaces the defaults, which are all on: a layout that lists only biSystemMenu
        // loses both the minimize and the maximize box.
        system_menu_ = minimize_box_ = maximize_box_ = false;
        for (const std::string& icon : AsSet(property)) {
            if (icon == "biSystemMenu")
                system_menu_ = true;
            else if (icon == "biMinimize")
                minimize_box_ = true;
            else if (icon == "biMaximize")
                maximize_box_ = true;
            else
                BadValue(property, "unknown border icon " + icon);
        }
    } else if (name == "Position") {
        position_ = static_cast<TPosition>(AsChoice(property, {"poDesigned", "poDefaultPosOnly"}));
    } else if (name.rfind("Font.", 0) != 0 ||
               !font_.ReadProperty(std::string_view(name).substr(5), property)) {
        // Reached by a name without the "Font." prefix and by a font property that font_ turns
        // down. The prefix is tested first, so substr(5) is not tried on a shorter name;
        // "Font.Height" is handed on as "Height".
        UnknownProperty(property, ClassName());
    }
}

// The order matters: names must be published before the layout is bound to them, scaling needs all
// properties and controls, and the windows take their sizes from the scaled values. DoCreate comes
// last, so that it finds the window and its controls in place.
void TForm::Load() {
    TPublished published;
    Publish(published);
    const LayoutObject layout = ReadLayout(layout_resource(class_name_));
    if (layout.class_name != class_name_)
        throw Exception("the layout of " + class_name_ + " describes " + layout.class_name);
    ApplyLayout(layout, published);
    Scale();
    CreateWindowHandle();
    DoCreate();
}

// Posted, not sent: the call returns at once with the window still there, and a handler that calls
// it runs to its end before CloseQuery is asked.
void TForm::Close() {
    PostMessageW(Handle(), WM_CLOSE, 0, 0);
}

void TForm::SetAcceptFiles(bool accept) {
    DragAcceptFiles(Handle(), accept ? TRUE : FALSE);
}

void TForm::SetCursor(TCursor cursor) {
    cursor_ = cursor;
    // WM_SETCURSOR comes only when the mouse moves, so a pointer resting over the form is changed
    // here; cursor_ keeps the choice for later moves.
    if (pointer_over(Handle()))
        ::SetCursor(LoadCursorW(nullptr, cursor == crAppStart ? IDC_APPSTARTING : IDC_ARROW));
}

void TForm::ApplyLayout(const LayoutObject& layout, const TPublished& published) {
    SetName(layout.name);
    for (const LayoutProperty& property : layout.properties)
        ReadProperty(property, published);

    // Maps the names met so far to their components, to catch duplicates and for the closing
    // check.
    std::map<std::string, TComponent*> bound;
    for (const LayoutObject& child : layout.children) {
        std::unique_ptr<TComponent> component = create_component(child);
        if (!child.children.empty())
            throw Exception("layout line " + std::to_string(child.line) + ": " + child.name +
                            " cannot hold other components");
        if (bound.count(child.name) != 0 || child.name == layout.name)
            throw Exception("layout line " + std::to_string(child.line) + ": a second " +
                            child.name);
        component->SetName(child.name);
        for (const LayoutProperty& property : child.properties)
            component->ReadProperty(property, published);
        published.Bind(child.name, component.get());
        bound[child.name] = component.get();
        // An invisible component such as TOpenDialog is owned like the others but stays out of
        // controls_, so it is neither scaled nor given a window.
        if (auto* control = dynamic_cast<TControl*>(component.get()))
            controls_.push_back(control);
        // Moving the pointer does not move the component, so the addresses already bound and
        // listed stay valid.
        components_.push_back(std::move(component));
    }
    published.CheckAllBound(bound);
}

// The layout was made at pixels_per_inch_ with text_height_ as the height of "0" in the form's
// font. Other screens and fonts (a font that falls back to another family) change that height;
// the form and its controls grow or shrink with it, so that the texts still fit.
void TForm::Scale() {
    const int screen_ppi = ScreenPixelsPerInch();
    // From 96 to 120 pixels per inch, a height of -11 becomes -14, as MulDiv rounds to the
    // nearest. Controls take the parent's font only after this.
    if (screen_ppi != pixels_per_inch_)
        font_.SetHeight(MulDiv(font_.Height(), screen_ppi, pixels_per_inch_));
    for (TControl* control : controls_)
        control->TakeParentLooks(font_, color_);
    if (text_height_ > 0) {
        // The font already carries the change of resolution, so this one ratio covers both screen
        // and font. With a text height of 13 and 16 measured, a client width of 400 becomes 492.
        const int measured = MeasureText(font_, L"0", DT_SINGLELINE).cy;
        if (measured != text_height_) {
            client_width_ = MulDiv(client_width_, measured, text_height_);
            client_height_ = MulDiv(client_height_, measured, text_height_);
            for (TControl* control : controls_)
                control->ScaleBy(measured, text_height_);
        }
    }
    // Runs even when nothing was scaled, and after ScaleBy, which would otherwise scale the
    // adjusted size once more.
    for (TControl* control : controls_)
        control->AdjustSize();
}

void TForm::CreateWindowHandle() {
    // WS_CLIPCHILDREN keeps the background fill in WM_ERASEBKGND off the controls.
    DWORD style = WS_OVERLAPPED | WS_CAPTION | WS_CLIPCHILDREN | WS_CLIPSIBLINGS;
    if (border_style_ == bsSizeable)
        style |= WS_THICKFRAME;
    if (system_menu_)
        style |= WS_SYSMENU;
    if (minimize_box_)
        style |= WS_MINIMIZEBOX;
    if (maximize_box_)
        style |= WS_MAXIMIZEBOX;
    // The layout gives the client area, while the window needs its outer size. The adjusted left
    // and top turn negative: with a border of 8, a width of 400 spans -8 to 408, hence the
    // subtraction.
    RECT frame{0, 0, client_width_, client_height_};
    AdjustWindowRectEx(&frame, style, FALSE, 0);
    const bool default_position = position_ == poDefaultPosOnly;

    // CW_USEDEFAULT as the left position lets the system choose both coordinates; the top is then
    // not used as a position.
    CreateWnd(Widen(class_name_), caption_, style, default_position ? CW_USEDEFAULT : left_,
              default_position ? 0 : top_, frame.right - frame.left, frame.bottom - frame.top,
              Application->Handle());
    if (Handle() == nullptr)
        throw Exception("cannot create the window " + Name() + ": " +
                        SystemErrorText(GetLastError()));
    int id = kFirstControlId;
    for (TControl* control : controls_)
        control->CreateHandle(Handle(), id++);
}

// Returns null when no control is a tab stop. On equal tab orders the earlier control in the
// layout wins, as the comparison is strict.
TControl* TForm::FirstTabStop() const {
    TControl* first = nullptr;
    for (TControl* control : controls_) {
        if (control->IsTabStop() && (first == nullptr || control->TabOrder() < first->TabOrder()))
            first = control;
    }
    return first;
}

// The control that had the focus gets it back; at first that is the first tab stop. A button
// that holds the focus is the default button.
void TForm::FocusControl() {
    HWND target = focused_;
    // The remembered window may have been destroyed or disabled since the form lost the
    // activation.
    if (target == nullptr || !IsWindow(target) || !IsWindowEnabled(target)) {
        TControl* first = FirstTabStop();
        target = first != nullptr ? first->Handle() : nullptr;
    }
    if (target == nullptr)
        return;
    SetFocus(target);
    if (dynamic_cast<TButton*>(ControlOf(target)) != nullptr)
        SendMessageW(target, BM_SETSTYLE, BS_DEFPUSHBUTTON, TRUE);
}

LRESULT TForm::HandleMessage(UINT message, WPARAM wparam, LPARAM lparam) {
    const bool is_main = Application->MainForm() == this;
    switch (message) {
        case WM_COMMAND:
            // lparam is the control's window; menus and accelerators send zero here and go on to
            // the default handling.
            if (lparam != 0) {
                // A dialog or box holds the form disabled: a click or key that a program sends
                // to a control behind it (the user's own cannot reach it) must not act.
                if (!IsWindowEnabled(Handle()))
                    return 0;
                if (TControl* control = ControlOf(reinterpret_cast<HWND>(lparam));
                    control != nullptr && control->Command(HIWORD(wparam))) {
                    return 0;
                }
            }
            break;
        case WM_CTLCOLORSTATIC:
        case WM_CTLCOLORBTN:
            if (TControl* control = ControlOf(reinterpret_cast<HWND>(lparam))) {
                if (HBRUSH brush = control->ControlColor(reinterpret_cast<HDC>(wparam)))
                    return reinterpret_cast<LRESULT>(brush);
            }
            break;
        case WM_ERASEBKGND: {
            // Made at the first erase and kept for later ones.
            if (!brush_)
                brush_.reset(CreateSolidBrush(ColorToRGB(color_)));
            RECT client{};
            GetClientRect(Handle(), &client);
            FillRect(reinterpret_cast<HDC>(wparam), &client, brush_.get());
            return 1;
        }
        case WM_ACTIVATE:
            if (LOWORD(wparam) == WA_INACTIVE) {
                // A focus outside the form leaves the earlier remembered control in place.
                if (HWND focus = GetFocus(); focus != nullptr && IsChild(Handle(), focus))
                    focused_ = focus;
            } else {
                FocusControl();
            }
            return 0;
        case WM_SETFOCUS:
            FocusControl();
            return 0;
        case DM_GETDEFID:
            // The dialog keyboard handling asks this when Enter is pressed; naming the focused
            // button makes Enter press that one.
            if (HWND focus = GetFocus();
                IsChild(Handle(), focus) && dynamic_cast<TButton*>(ControlOf(focus)) != nullptr) {
                return MAKELRESULT(GetDlgCtrlID(focus), DC_HASDEFID);
            }
            return 0;
        case WM_SYSCOMMAND:
            // The system uses the low four bits itself, so they are masked off: 0xF022 still
            // counts as SC_MINIMIZE, 0xF020.
            if ((wparam & 0xFFF0) == SC_MINIMIZE && is_main) {
                Application->Minimize();
                return 0;
            }
            break;
        case WM_SETCURSOR:
            // Limited to the client area, so that the borders keep their sizing arrows.
            if (cursor_ == crAppStart && LOWORD(lparam) == HTCLIENT) {
                ::SetCursor(LoadCursorW(nullptr, IDC_APPSTARTING));
                return TRUE;
            }
            break;
        case WM_DROPFILES: {
            // Taken out before the checks, so that a drop which is then ignored is freed too.
            std::vector<std::wstring> files = dropped_files(reinterpret_cast<HDROP>(wparam));
            // Nor is a drop taken while a dialog or box holds the form disabled.
            if (OnDropFiles && !files.empty() && IsWindowEnabled(Handle()))
                OnDropFiles(std::move(files));
            return 0;
        }
        case WM_CLOSE:
            if (!CloseQuery())
                return 0;
            if (is_main) {
                // Leads to WM_DESTROY below, which ends the message loop; another form is only
                // hidden and keeps its state.
                DestroyWindow(Handle());
            } else {
                ShowWindow(Handle(), SW_HIDE);
            }
            return 0;
        case WM_QUERYENDSESSION:
            return QueryEndSession() ? TRUE : FALSE;
        case WM_ENDSESSION:
            // A zero wparam means that the session goes on after all, so the work must not be
            // stopped.
            if (wparam != FALSE)
                EndSession();
            return 0;
        case WM_DESTROY:
            if (is_main)
                PostQuitMessage(0);
            return 0;
        default:
            break;
    }
    return TWindow::HandleMessage(message, wparam, lparam);
}

}  // namespace vcl
