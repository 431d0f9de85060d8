/*
 * Keeps a control's bounds, caption, font and colour in the object, so that they can be read,
 * inherited and scaled before a window exists. CreateHandle then builds the child window from
 * them. After that SetBounds also moves the window, while ReadProperty still changes only the
 * object. The enabled state lives in the window alone.
 */
#include "vcl/controls.h"

#include "vcl/layout_values.h"
#include "vcl/text.h"

namespace vcl {

void TControl::SetBounds(int left, int top, int width, int height) {
    left_ = left;
    top_ = top;
    width_ = width;
    height_ = height;
    if (handle_ != nullptr)
        MoveWindow(handle_, left, top, width, height, TRUE);
}

void TControl::ReadProperty(const LayoutProperty& property, const TPublished&) {
    const std::string& name = property.name;
    if (name == "Left") {
        left_ = AsInteger(property);
    } else if (name == "Top") {
        top_ = AsInteger(property);
    } else if (name == "Width") {
        width_ = AsInteger(property);
    } else if (name == "Height") {
        height_ = AsInteger(property);
    } else if (name == "Caption") {
        caption_ = Widen(AsString(property));
    } else if (name == "TabOrder") {
        tab_order_ = AsInteger(property);
        if (tab_order_ < 0)
            BadValue(property, "a tab order cannot be negative");
    } else if (name == "Color") {
        color_ = ReadColor(property);
        // A colour of its own ends the inheritance, but a ParentColor read later can turn it on
        // again.
        parent_color_ = false;
    } else if (name == "ParentColor") {
        parent_color_ = AsBoolean(property);
    } else if (name == "ParentFont") {
        parent_font_ = AsBoolean(property);
    } else if (name.rfind("Font.", 0) == 0 &&
               font_.ReadProperty(std::string_view(name).substr(5), property)) {
        // Reached only when font_ took the property; a refused "Font." name ends in
        // UnknownProperty.
        parent_font_ = false;
    } else {
        UnknownProperty(property, ClassName());
    }
}

void TControl::TakeParentLooks(const TFont& font, TColor color) {
    if (parent_font_)
        font_ = font;
    if (parent_color_)
        color_ = color;
}

void TControl::ScaleBy(int m, int d) {
    const int left = MulDiv(left_, m, d);
    const int top = MulDiv(top_, m, d);
    // Scales the edges, not the width, so that touching controls still touch after rounding. At
    // 3/2, left 3 and width 3 give edges 5 and 9; a neighbour at 6 also lands on 9.
    const int right = MulDiv(left_ + width_, m, d);
    const int bottom = MulDiv(top_ + height_, m, d);
    SetBounds(left, top, right - left, bottom - top);
    if (!parent_font_)
        font_.SetSize(MulDiv(font_.Size(), m, d));
}

void TControl::CreateHandle(HWND parent, int id) {
    handle_ = CreateWindowExW(0, WindowClass(), caption_.c_str(),
                              WS_CHILD | WS_VISIBLE | WindowStyle(), left_, top_, width_, height_,
                              parent, reinterpret_cast<HMENU>(static_cast<INT_PTR>(id)),
                              GetModuleHandleW(nullptr), nullptr);
    if (handle_ == nullptr)
        throw Exception("cannot create the window of " + Name() + ": " +
                        SystemErrorText(GetLastError()));
    // System control classes leave this slot to the application: it leads back to the object.
    SetWindowLongPtrW(handle_, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));
    // The window uses this font without owning it, so the handle must stay valid meanwhile.
    SendMessageW(handle_, WM_SETFONT, reinterpret_cast<WPARAM>(font_.Handle()), FALSE);
}

bool TControl::Enabled() const {
    // Without a window this is false, and SetEnabled does nothing.
    return handle_ != nullptr && IsWindowEnabled(handle_) != FALSE;
}

void TControl::SetEnabled(bool enabled) {
    if (handle_ != nullptr)
        EnableWindow(handle_, enabled ? TRUE : FALSE);
}

bool TControl::Command(WORD) {
    return false;
}

HBRUSH TControl::ControlColor(HDC) {
    return nullptr;
}

// Only for windows that CreateHandle made: the cast checks nothing. Null while the slot is still
// zero, as during CreateWindowExW.
TControl* ControlOf(HWND window) {
    return reinterpret_cast<TControl*>(GetWindowLongPtrW(window, GWLP_USERDATA));
}

}  // namespace vcl
