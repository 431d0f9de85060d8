/*
 * Checks the kind of a stored value before handing out its content, and builds the error messages
 * for layout properties. The typed reads report a wrong kind through wrong_kind, which passes it
 * to BadValue; AsBoolean rests on AsChoice, and that on AsIdentifier. Strings and sets come back
 * as references into the property, so they last no longer than it does.
 */
#include "vcl/layout_values.h"

#include "vcl/exception.h"

namespace vcl {
namespace {

[[noreturn]] void wrong_kind(const LayoutProperty& property, const char* wanted) {
    BadValue(property, std::string(wanted) + " expected");
}

}  // namespace

void BadValue(const LayoutProperty& property, std::string_view why) {
    throw Exception("layout line " + std::to_string(property.line) + ": " + property.name + ": " +
                    std::string(why));
}

void UnknownProperty(const LayoutProperty& property, std::string_view class_name) {
    throw Exception("layout line " + std::to_string(property.line) + ": " +
                    std::string(class_name) + " has no property " + property.name);
}

std::int32_t AsInteger(const LayoutProperty& property) {
    if (property.value.kind != LayoutValue::Kind::Integer)
        wrong_kind(property, "a number");
    return property.value.integer;
}

const std::string& AsString(const LayoutProperty& property) {
    if (property.value.kind != LayoutValue::Kind::String)
        wrong_kind(property, "a string");
    return property.value.text;
}

const std::string& AsIdentifier(const LayoutProperty& property) {
    if (property.value.kind != LayoutValue::Kind::Identifier)
        wrong_kind(property, "a name");
    return property.value.text;
}

// Only the exact identifiers False and True pass; `true` or the number 1 raises.
bool AsBoolean(const LayoutProperty& property) {
    return AsChoice(property, {"False", "True"}) == 1;
}

const std::vector<std::string>& AsSet(const LayoutProperty& property) {
    if (property.value.kind != LayoutValue::Kind::Set)
        wrong_kind(property, "a set");
    return property.value.members;
}

// The index follows the order of `names`, so a caller that casts it to an enum must list the names
// in enumerator order. Case counts.
std::size_t AsChoice(const LayoutProperty& property, const std::vector<std::string_view>& names) {
    const std::string& name = AsIdentifier(property);
    for (std::size_t i = 0; i < names.size(); ++i) {
        if (names[i] == name)
            return i;
    }
    BadValue(property, "unknown value " + name);
}

}  // namespace vcl
