#pragma once

#include <cstdint>
#include <ostream>
#include <string>
#include <utility>

namespace kelvor {

// One attribute that an element sends to the browser as a fragment of its own.
class HTMLPropertyBase {
public:
    // name: the target id of the fragment (normally the owner's id); kind: its type attribute.
    HTMLPropertyBase(std::string targetId, std::string fragmentKind)
        : name(std::move(targetId)), kind(std::move(fragmentKind)) {}
    virtual ~HTMLPropertyBase() = default;

    virtual std::string toString() const = 0;

    // Writes the fragment once after each change.
    void renderIfChanged(std::ostream& chunk);

    std::string name;
    std::string kind;
    bool changed = true;
};

class HTMLPropertyHide : public HTMLPropertyBase {
public:
    using HTMLPropertyBase::HTMLPropertyBase;
    std::string toString() const override;
    // Stores a different value and marks the property changed; false when the value was already set.
    bool update(bool newValue) {
        if (value == newValue) {
            return false;
        }
        value = newValue;
        changed = true;
        return true;
    }

    bool value = false;
};

template <class Value>
class HTMLProperty;

template <>
class HTMLProperty<int64_t> : public HTMLPropertyBase {
public:
    using HTMLPropertyBase::HTMLPropertyBase;
    std::string toString() const override { return std::to_string(value); }
    // Stores a different value and marks the property changed; false when the value was already set.
    bool update(int64_t newValue) {
        if (value == newValue) {
            return false;
        }
        value = newValue;
        changed = true;
        return true;
    }

    int64_t value = 0;
};

// Sets one attribute of the browser element named by the property's name (kind "attribute").
class HTMLPropertyAttribute : public HTMLPropertyBase {
public:
    HTMLPropertyAttribute(std::string targetId, std::string attribute, std::string attributeValue)
        : HTMLPropertyBase(std::move(targetId), "attribute"),
          attributeName(std::move(attribute)),
          value(std::move(attributeValue)) {}
    std::string toString() const override { return "{\"" + attributeName + "\": \"" + value + "\"}"; }

    std::string attributeName;
    std::string value;
};

}  // namespace kelvor
