#pragma once

// Holds: TControl, ControlOf.

#include <string>

#include "vcl/classes.h"
#include "vcl/graphics.h"
#include "vcl/win32.h"

namespace vcl {

class TForm;

// A visible component with a window of its own inside a form.
class TControl : public TComponent {
  public:
    int Left() const { return left_; }
    int Top() const { return top_; }
    int Width() const { return width_; }
    int Height() const { return height_; }
    void SetBounds(int left, int top, int width, int height);

    const std::wstring& Caption() const { return caption_; }
    const TFont& Font() const { return font_; }
    int TabOrder() const { return tab_order_; }
    bool IsTabStop() const { return tab_order_ >= 0; }
    HWND Handle() const { return handle_; }
    // A disabled control takes no clicks and no keys; a window that held the focus gives it up.
    bool Enabled() const;
    void SetEnabled(bool enabled);

    void ReadProperty(const LayoutProperty& property, const TPublished& published) override;

    // After the form's properties are read: takes the form's font and colour where the control
    // has none of its own.
    void TakeParentLooks(const TFont& font, TColor color);
    // Scales position and size by m/d; a control with a font of its own scales its size too.
    virtual void ScaleBy(int m, int d);
    // Gives the control its final size, once the form has been scaled.
    virtual void AdjustSize() {}
    // Creates the control's window inside the form.
    void CreateHandle(HWND parent, int id);

    // Messages that the parent reflects back to the control they concern.
    virtual bool Command(WORD notification);
    virtual HBRUSH ControlColor(HDC dc);

  protected:
    virtual const wchar_t* WindowClass() const = 0;
    virtual DWORD WindowStyle() const = 0;
    TColor Color() const { return color_; }

  private:
    int left_ = 0;
    int top_ = 0;
    int width_ = 0;
    int height_ = 0;
    std::wstring caption_;
    TFont font_;
    bool parent_font_ = true;
    TColor color_ = clBtnFace;
    bool parent_color_ = true;
    int tab_order_ = -1;
    HWND handle_ = nullptr;  // destroyed with the form's window
};

// The control that a child window belongs to, or null.
TControl* ControlOf(HWND window);

}  // namespace vcl
