#pragma once

// Holds: TObject, TNotifyEvent, TPublished, TComponent.

#include <functional>
#include <map>
#include <string>

#include "vcl/exception.h"
#include "vcl/layout.h"

namespace vcl {

class TComponent;

class TObject {
  public:
    TObject() = default;
    TObject(const TObject&) = delete;
    TObject& operator=(const TObject&) = delete;
    virtual ~TObject() = default;
};

// An event handler; the sender is the component whose event it is.
using TNotifyEvent = std::function<void(TObject* Sender)>;

// What a form class names for its layout: a field for each component and its event handlers.
class TPublished {
  public:
    using FieldSetter = std::function<void(TComponent*)>;

    // The component called `name` is stored in `slot`; it must be of class T.
    template <class T>
    void Field(const std::string& name, T*& slot) {
        fields_[name] = [&slot, name](TComponent* component) {
            slot = dynamic_cast<T*>(component);
            if (slot == nullptr)
                throw Exception("the component " + name + " has the wrong class");
        };
    }
    void Handler(const std::string& name, TNotifyEvent handler) { handlers_[name] = handler; }

    // Stores a component in its field; raises Exception when the form has none of that name.
    void Bind(const std::string& name, TComponent* component) const;
    // The handler of that name; raises Exception when the form has none.
    TNotifyEvent FindHandler(const LayoutProperty& property) const;
    // Raises Exception for a field that the layout left empty.
    void CheckAllBound(const std::map<std::string, TComponent*>& bound) const;

  private:
    std::map<std::string, FieldSetter> fields_;
    std::map<std::string, TNotifyEvent> handlers_;
};

class TComponent : public TObject {
  public:
    const std::string& Name() const { return name_; }
    void SetName(std::string name) { name_ = std::move(name); }

    // Applies one stored property; raises Exception for a property the class lacks.
    virtual void ReadProperty(const LayoutProperty& property, const TPublished& published) = 0;
    virtual const char* ClassName() const = 0;

  private:
    std::string name_;
};

}  // namespace vcl
