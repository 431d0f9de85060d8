#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "vcl/layout.h"

namespace vcl {

// Typed reads of a stored property. Each raises Exception, naming the line and the property, when
// the value has another kind.
std::int32_t AsInteger(const LayoutProperty& property);
const std::string& AsString(const LayoutProperty& property);
const std::string& AsIdentifier(const LayoutProperty& property);
bool AsBoolean(const LayoutProperty& property);
const std::vector<std::string>& AsSet(const LayoutProperty& property);

// The value must be one of `names`; gives its index.
std::size_t AsChoice(const LayoutProperty& property, const std::vector<std::string_view>& names);

// Raised for a property that the object's class does not have.
[[noreturn]] void UnknownProperty(const LayoutProperty& property, std::string_view class_name);
// Raised for a value that is well-formed but not allowed.
[[noreturn]] void BadValue(const LayoutProperty& property, std::string_view why);

}  // namespace vcl
