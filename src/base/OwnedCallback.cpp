#include "base/CallbackOwner.hpp"

namespace kelvor {

void OwnedCallback::call(const std::string& path) const {
    // Held for the call, so the owner cannot go away under its own member function.
    const std::shared_ptr<CallbackOwner> alive = owner.lock();
    if (!alive || !function) {
        return;
    }
    function(path);
}

}  // namespace kelvor
