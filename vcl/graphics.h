#pragma once

// Holds: TColor (cl* colours), ReadColor, ColorToRGB, TFont, ScreenPixelsPerInch, MeasureText.

#include <cstdint>
#include <string>
#include <string_view>

#include "vcl/gdi_handles.h"
#include "vcl/layout.h"

namespace vcl {

// A colour as layouts store it: 0x00BBGGRR, or a system colour index with the top byte 0xFF.
using TColor = std::int32_t;

constexpr TColor clSystemColor = static_cast<TColor>(0xFF000000u);
constexpr TColor clBtnFace = clSystemColor | COLOR_BTNFACE;
constexpr TColor clWindowText = clSystemColor | COLOR_WINDOWTEXT;

// Named colours (clRed, clBtnFace...) or numbers ($00FF0000).
TColor ReadColor(const LayoutProperty& property);
COLORREF ColorToRGB(TColor color);

// A font as a layout describes it. The Win32 font is made on first use and remade after a change.
class TFont {
  public:
    TFont() = default;
    TFont(const TFont& other);
    TFont& operator=(const TFont& other);

    const std::wstring& Name() const { return name_; }
    int Height() const { return height_; }
    TColor Color() const { return color_; }

    void SetHeight(int height);
    // The size in points on this screen; setting it sets the height.
    int Size() const;
    void SetSize(int points);

    // Applies `Font.<sub_name>` of a layout; false when there is no such sub-property.
    bool ReadProperty(std::string_view sub_name, const LayoutProperty& property);

    HFONT Handle() const;

  private:
    std::wstring name_ = L"Tahoma";
    int height_ = -11;
    int charset_ = DEFAULT_CHARSET;
    TColor color_ = clWindowText;
    bool bold_ = false;
    bool italic_ = false;
    bool underline_ = false;
    bool strike_out_ = false;
    mutable GdiObject<HFONT> handle_;
};

// The screen's pixels per inch.
int ScreenPixelsPerInch();

// Width and height of `text` drawn on one line in `font`, as DrawText measures it.
SIZE MeasureText(const TFont& font, std::wstring_view text, UINT format);

}  // namespace vcl
