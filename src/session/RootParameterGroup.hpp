#pragma once

#include <memory>
#include <string>

#include "model/LocalParameters.hpp"
#include "model/OptionalService.hpp"
#include "model/SubscriberBase.hpp"
#include "session/RootParameterTable.hpp"

namespace kelvor {

// One concern's share of the page root's "/local/" parameters: it binds its own paths to callbacks of its
// own and enters them into the root's table. Made with make_shared (the callbacks hold it weakly); its
// callbacks run in the update pass of the session's path subscription, under the session lock.
class RootParameterGroup : public SubscriberBase {
public:
    // The parameters' changes reach the groups through their callbacks, not through this.
    void handleChange(const std::string& /*path*/) override {}

protected:
    RootParameterGroup(const PageServices& pageServices, RootParameterTable& table)
        : SubscriberBase(pageServices, "none"), values(table) {}

    template <class Parameter, class Owner = RootParameterGroup, class Value>
    std::shared_ptr<Parameter> add(const std::string& path, const Value& initial,
                                   void (Owner::*callback)(const std::string&) = nullptr) {
        auto created = std::make_shared<Parameter>(page(), typename Parameter::ValueType(initial), false);
        values.enter(path, created);
        if (callback != nullptr) {
            addLocalParameter(created, path, callback);
        } else {
            addLocalParameter(created, path);
        }
        return created;
    }

    RootParameterTable& values;
};

}  // namespace kelvor
