#pragma once

#include <map>
#include <memory>
#include <string>

namespace kelvor {

class HTMLObjectBase;

// The elements of one session by id. It never keeps an element alive: the element tree owns them.
class HTMLIdMap {
public:
    // Elements with an empty id are not registered. A taken id, live or not, raises "is already registered."
    void add(const std::shared_ptr<HTMLObjectBase>& element);
    // Raises "is not found." without entry and "is already destroyed." for an element that is gone.
    std::shared_ptr<HTMLObjectBase> get(const std::string& id) const;
    bool contains(const std::string& id) const { return elements.count(id) != 0; }
    void remove(const std::string& id) { elements.erase(id); }
    // Removes the entry only when it is the element's own: an element refused for a taken id must not
    // take the holder's entry with it when it goes. Works from the element's destructor.
    void removeOwn(const HTMLObjectBase& element);

private:
    struct Entry {
        std::weak_ptr<HTMLObjectBase> element;
        const HTMLObjectBase* address;
    };
    std::map<std::string, Entry> elements;
};

}  // namespace kelvor
