/*
 * Matches a layout's names against the fields and handlers that a form registered, and raises
 * Exception for a name without a partner.
 */
#include "vcl/classes.h"

#include "vcl/layout_values.h"

namespace vcl {

void TPublished::Bind(const std::string& name, TComponent* component) const {
    const auto field = fields_.find(name);
    if (field == fields_.end())
        throw Exception("the form has no field for the component " + name);
    // The setter casts to the field's class; a failed cast leaves the slot null and raises.
    field->second(component);
}

TNotifyEvent TPublished::FindHandler(const LayoutProperty& property) const {
    const std::string& name = AsIdentifier(property);
    const auto handler = handlers_.find(name);
    if (handler == handlers_.end())
        BadValue(property, "the form has no handler " + name);
    return handler->second;
}

// Walks the fields, not `bound`: a surplus component goes unnoticed here.
void TPublished::CheckAllBound(const std::map<std::string, TComponent*>& bound) const {
    for (const auto& field : fields_) {
        if (bound.count(field.first) == 0)
            throw Exception("the layout has no component " + field.first);
    }
}

}  // namespace vcl
