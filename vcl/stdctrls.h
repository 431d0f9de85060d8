#pragma once

// Holds: TAlignment, TTextLayout, TLabel, TButton.

#include "vcl/controls.h"

namespace vcl {

enum TAlignment { taLeftJustify, taRightJustify, taCenter };
enum TTextLayout { tlTop, tlCenter };

// A line of text on an opaque background of its own colour. With AutoSize (the default) it takes
// the size of its text once the form is loaded, keeping its left edge.
class TLabel : public TControl {
  public:
    const char* ClassName() const override { return "TLabel"; }
    void ReadProperty(const LayoutProperty& property, const TPublished& published) override;
    void AdjustSize() override;
    HBRUSH ControlColor(HDC dc) override;

  protected:
    const wchar_t* WindowClass() const override { return L"STATIC"; }
    DWORD WindowStyle() const override;

  private:
    TAlignment alignment_ = taLeftJustify;
    TTextLayout layout_ = tlTop;
    bool auto_size_ = true;
    GdiObject<HBRUSH> brush_;
};

// A push button. When it holds the focus it is the form's default button, so Enter presses it as
// well as Space.
class TButton : public TControl {
  public:
    const char* ClassName() const override { return "TButton"; }
    void ReadProperty(const LayoutProperty& property, const TPublished& published) override;
    bool Command(WORD notification) override;

    // Runs OnClick, as a click with the mouse does.
    void Click();

    TNotifyEvent OnClick;

  protected:
    const wchar_t* WindowClass() const override { return L"BUTTON"; }
    DWORD WindowStyle() const override { return WS_TABSTOP | BS_PUSHBUTTON; }
};

}  // namespace vcl
