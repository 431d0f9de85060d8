/*
 * Maps layout properties and window notifications onto the label and button controls. Each
 * ReadProperty handles its own names and leaves the rest to TControl.
 */
#include "vcl/stdctrls.h"

#include "vcl/layout_values.h"

namespace vcl {

void TLabel::ReadProperty(const LayoutProperty& property, const TPublished& published) {
    if (property.name == "Alignment") {
        // The cast relies on the names standing in the order of TAlignment: taCenter is index 2 in
        // both.
        alignment_ = static_cast<TAlignment>(
            AsChoice(property, {"taLeftJustify", "taRightJustify", "taCenter"}));
    } else if (property.name == "Layout") {
        layout_ = static_cast<TTextLayout>(AsChoice(property, {"tlTop", "tlCenter"}));
    } else if (property.name == "AutoSize") {
        auto_size_ = AsBoolean(property);
    } else {
        TControl::ReadProperty(property, published);
    }
}

DWORD TLabel::WindowStyle() const {
    DWORD style = alignment_ == taCenter         ? SS_CENTER
                  : alignment_ == taRightJustify ? SS_RIGHT
                                                 : SS_LEFT;
    if (layout_ == tlCenter)
        style |= SS_CENTERIMAGE;
    return style;
}

void TLabel::AdjustSize() {
    if (!auto_size_)
        return;
    // An empty caption still measures one line high.
    const std::wstring text = Caption().empty() ? std::wstring(L" ") : Caption();
    const SIZE size = MeasureText(Font(), text, DT_EXPANDTABS);
    int left = Left();
    // Right-justified text keeps its right edge: with left 100, width 80 and text 50 wide, left
    // becomes 130 and the edge stays at 180.
    if (alignment_ == taRightJustify)
        left += Width() - size.cx;
    SetBounds(left, Top(), size.cx, size.cy);
}

// The brush is made on the first call and stays owned by the label, so the caller must not delete
// it. The text background gets the same colour, so no differing box shows behind the letters.
HBRUSH TLabel::ControlColor(HDC dc) {
    if (!brush_)
        brush_.reset(CreateSolidBrush(ColorToRGB(Color())));
    SetTextColor(dc, ColorToRGB(Font().Color()));
    SetBkColor(dc, ColorToRGB(Color()));
    return brush_.get();
}

void TButton::ReadProperty(const LayoutProperty& property, const TPublished& published) {
    if (property.name == "OnClick") {
        OnClick = published.FindHandler(property);
    } else {
        TControl::ReadProperty(property, published);
    }
}

// False tells the caller that the notification was not handled; a click counts as handled even
// when OnClick is empty.
bool TButton::Command(WORD notification) {
    if (notification != BN_CLICKED)
        return false;
    Click();
    return true;
}

void TButton::Click() {
    if (OnClick)
        OnClick(this);
}

}  // namespace vcl
