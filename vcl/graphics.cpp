/*
 * Turns the colours, character sets and fonts of a layout into what GDI takes, and measures text
 * with them. TFont keeps plain description fields beside a cached HFONT: a change drops the cache,
 * and Handle() rebuilds it from the fields at the next call. ReadColor and read_charset take a
 * number or a name from a constant table and raise through BadValue for an unknown name.
 */
#include "vcl/graphics.h"

#include "vcl/layout_values.h"
#include "vcl/text.h"

namespace vcl {
namespace {

struct NamedColor {
    std::string_view name;
    TColor color;
};

// Red sits in the low byte, so clRed is 0x0000FF and clBlue 0xFF0000. The system entries hold an
// index that ColorToRGB resolves later, not a fixed colour.
constexpr NamedColor kNamedColors[] = {
    {"clBlack", 0x000000},
    {"clMaroon", 0x000080},
    {"clGreen", 0x008000},
    {"clOlive", 0x008080},
    {"clNavy", 0x800000},
    {"clPurple", 0x800080},
    {"clTeal", 0x808000},
    {"clGray", 0x808080},
    {"clSilver", 0xC0C0C0},
    {"clRed", 0x0000FF},
    {"clLime", 0x00FF00},
    {"clYellow", 0x00FFFF},
    {"clBlue", 0xFF0000},
    {"clFuchsia", 0xFF00FF},
    {"clAqua", 0xFFFF00},
    {"clWhite", 0xFFFFFF},
    {"clBtnFace", clBtnFace},
    {"clBtnText", clSystemColor | COLOR_BTNTEXT},
    {"clWindow", clSystemColor | COLOR_WINDOW},
    {"clWindowText", clWindowText},
    {"clHighlight", clSystemColor | COLOR_HIGHLIGHT},
    {"clHighlightText", clSystemColor | COLOR_HIGHLIGHTTEXT},
};

struct NamedCharset {
    std::string_view name;
    int charset;
};

constexpr NamedCharset kNamedCharsets[] = {
    {"ANSI_CHARSET", ANSI_CHARSET},
    {"DEFAULT_CHARSET", DEFAULT_CHARSET},
    {"SYMBOL_CHARSET", SYMBOL_CHARSET},
    {"SHIFTJIS_CHARSET", SHIFTJIS_CHARSET},
    {"GB2312_CHARSET", GB2312_CHARSET},
    {"HANGEUL_CHARSET", HANGEUL_CHARSET},
    {"CHINESEBIG5_CHARSET", CHINESEBIG5_CHARSET},
    {"OEM_CHARSET", OEM_CHARSET},
    {"EASTEUROPE_CHARSET", EASTEUROPE_CHARSET},
    {"RUSSIAN_CHARSET", RUSSIAN_CHARSET},
    {"GREEK_CHARSET", GREEK_CHARSET},
    {"TURKISH_CHARSET", TURKISH_CHARSET},
};

// Numbers are held to 0..255 because Handle() narrows the charset to a BYTE, where 256 would turn
// into 0, another character set. Names must match the table exactly, case included.
int read_charset(const LayoutProperty& property) {
    if (property.value.kind == LayoutValue::Kind::Integer) {
        const int value = AsInteger(property);
        if (value < 0 || value > 255)
            BadValue(property, "character set out of range");
        return value;
    }
    const std::string& name = AsIdentifier(property);
    for (const auto& named : kNamedCharsets) {
        if (named.name == name)
            return named.charset;
    }
    BadValue(property, "unknown character set " + name);
}

}  // namespace

// A number is taken as it stands: -16777201 is 0xFF00000F, the same value as clBtnFace.
TColor ReadColor(const LayoutProperty& property) {
    if (property.value.kind == LayoutValue::Kind::Integer)
        return AsInteger(property);
    const std::string& name = AsIdentifier(property);
    for (const auto& named : kNamedColors) {
        if (named.name == name)
            return named.color;
    }
    BadValue(property, "unknown colour " + name);
}

// A system colour has all eight top bits set, and its low byte is the GetSysColor index:
// 0xFF000008 asks for index 8. The lookup runs at each call, so the result follows the user's
// current scheme.
COLORREF ColorToRGB(TColor color) {
    if ((color & clSystemColor) == clSystemColor)
        return GetSysColor(color & 0xFF);
    return static_cast<COLORREF>(color & 0xFFFFFF);
}

int ScreenPixelsPerInch() {
    ScreenDC screen;
    return GetDeviceCaps(screen.get(), LOGPIXELSY);
}

// The handle has a single owner and is not copied; the new font makes its own when Handle() is
// first called.
TFont::TFont(const TFont& other)
    : name_(other.name_),
      height_(other.height_),
      charset_(other.charset_),
      color_(other.color_),
      bold_(other.bold_),
      italic_(other.italic_),
      underline_(other.underline_),
      strike_out_(other.strike_out_) {}

TFont& TFont::operator=(const TFont& other) {
    if (this != &other) {
        name_ = other.name_;
        height_ = other.height_;
        charset_ = other.charset_;
        color_ = other.color_;
        bold_ = other.bold_;
        italic_ = other.italic_;
        underline_ = other.underline_;
        strike_out_ = other.strike_out_;
        handle_.reset();
    }
    return *this;
}

void TFont::SetHeight(int height) {
    height_ = height;
    handle_.reset();
}

// The sign flips because a negative height means character height in pixels. At 96 pixels per
// inch, -11 gives 11 * 72 / 96 = 8.25, rounded to 8; SetSize(8) gives 10.67, rounded to 11, and
// stores -11 again.
int TFont::Size() const {
    return -MulDiv(height_, 72, ScreenPixelsPerInch());
}

void TFont::SetSize(int points) {
    SetHeight(-MulDiv(points, ScreenPixelsPerInch(), 72));
}

bool TFont::ReadProperty(std::string_view sub_name, const LayoutProperty& property) {
    if (sub_name == "Name") {
        name_ = Widen(AsString(property));
    } else if (sub_name == "Height") {
        height_ = AsInteger(property);
    } else if (sub_name == "Charset") {
        charset_ = read_charset(property);
    } else if (sub_name == "Color") {
        color_ = ReadColor(property);
    } else if (sub_name == "Style") {
        // The value replaces the whole set of styles, so `[]` clears all four.
        bold_ = italic_ = underline_ = strike_out_ = false;
        for (const std::string& style : AsSet(property)) {
            if (style == "fsBold")
                bold_ = true;
            else if (style == "fsItalic")
                italic_ = true;
            else if (style == "fsUnderline")
                underline_ = true;
            else if (style == "fsStrikeOut")
                strike_out_ = true;
            else
                BadValue(property, "unknown font style " + style);
        }
    } else {
        return false;
    }
    handle_.reset();
    return true;
}

// The font keeps ownership: callers must not delete the result, nor hold it past the next change
// to the font.
HFONT TFont::Handle() const {
    if (!handle_) {
        handle_.reset(CreateFontW(height_, 0, 0, 0, bold_ ? FW_BOLD : FW_NORMAL, italic_,
                                  underline_, strike_out_, static_cast<BYTE>(charset_),
                                  OUT_DEFAULT_PRECIS, CLIP_DEFAULT_PRECIS, DEFAULT_QUALITY,
                                  DEFAULT_PITCH, name_.c_str()));
    }
    return handle_.get();
}

SIZE MeasureText(const TFont& font, std::wstring_view text, UINT format) {
    ScreenDC screen;
    // Declared after `screen` so that it is destroyed first, putting the old font back before the
    // context is released.
    SelectedObject selected(screen.get(), font.Handle());
    RECT rect{0, 0, 0, 0};
    DrawTextW(screen.get(), text.data(), static_cast<int>(text.size()), &rect,
              format | DT_CALCRECT);
    return SIZE{rect.right - rect.left, rect.bottom - rect.top};
}

}  // namespace vcl
