#include "ui/HTMLIdMap.hpp"

#include "client/QOAPIException.hpp"
#include "ui/HTMLObjectBase.hpp"

namespace kelvor {

void HTMLIdMap::add(const std::shared_ptr<HTMLObjectBase>& element) {
    const std::string id = element->getId();
    if (id.empty()) {
        return;
    }
    if (!elements.emplace(id, element).second) {
        BOOST_THROW_EXCEPTION(QOAPIException("Object with id '" + id + "' is already registered."));
    }
}

std::shared_ptr<HTMLObjectBase> HTMLIdMap::get(const std::string& id) const {
    const auto entry = elements.find(id);
    if (entry == elements.end()) {
        BOOST_THROW_EXCEPTION(QOAPIException("Object with id '" + id + "' is not found."));
    }
    std::shared_ptr<HTMLObjectBase> element = entry->second.lock();
    if (!element) {
        BOOST_THROW_EXCEPTION(QOAPIException("Object with id '" + id + "' is already destroyed."));
    }
    return element;
}

}  // namespace kelvor
