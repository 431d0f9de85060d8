#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace vcl {

// One value of a stored form layout, as written: `12`, `'text'#12354`, `clBtnFace`, `[biMinimize]`.
struct LayoutValue {
    enum class Kind { Integer, String, Identifier, Set };

    Kind kind = Kind::Integer;
    std::int32_t integer = 0;          // Integer
    std::string text;                  // String (UTF-8) or Identifier
    std::vector<std::string> members;  // Set
};

// `Name = value`; dotted names (`Font.Height`) reach into a property's own properties.
struct LayoutProperty {
    std::string name;
    LayoutValue value;
    int line = 0;
};

// `object Name: TClass` ... `end`, with its properties and the objects it holds, in stored order.
struct LayoutObject {
    std::string name;
    std::string class_name;
    std::vector<LayoutProperty> properties;
    std::vector<LayoutObject> children;
    int line = 0;
};

}  // namespace vcl
