/*
 * Maps ids to weakly held elements, so an entry can outlast its element and a lookup has to tell a
 * missing entry from a dead one.
 */
#include "ui/HTMLIdMap.hpp"

#include "client/QOAPIException.hpp"
#include "ui/HTMLObjectBase.hpp"

namespace kelvor {

void HTMLIdMap::add(const std::shared_ptr<HTMLObjectBase>& element) {
    const std::string id = element->getId();
    if (id.empty()) {
        return;
    }
    if (!elements.emplace(id, Entry{element, element.get()}).second) {
        BOOST_THROW_EXCEPTION(QOAPIException("Object with id '" + id + "' is already registered."));
    }
}

std::shared_ptr<HTMLObjectBase> HTMLIdMap::get(const std::string& id) const {
    const auto entry = elements.find(id);
    if (entry == elements.end()) {
        BOOST_THROW_EXCEPTION(QOAPIException("Object with id '" + id + "' is not found."));
    }
    std::shared_ptr<HTMLObjectBase> element = entry->second.element.lock();
    if (!element) {
        BOOST_THROW_EXCEPTION(QOAPIException("Object with id '" + id + "' is already destroyed."));
    }
    return element;
}

void HTMLIdMap::removeOwn(const HTMLObjectBase& element) {
    const auto entry = elements.find(element.getId());
    // The weak pointer can no longer be locked while the element's destructor runs, so whose entry
    // this is gets decided by comparing plain addresses.
    if (entry != elements.end() && entry->second.address == &element) {
        elements.erase(entry);
    }
}

}  // namespace kelvor
