#pragma once

#include "client/QOAPIException.hpp"

#include <boost/throw_exception.hpp>

namespace kelvor {

// A service that a session may lack (a fixture, or a server without it). Reaching an absent one raises
// instead of following a null pointer: the one place where absence is checked.
template <class Service>
class OptionalService {
public:
    OptionalService() = default;
    explicit OptionalService(Service* service) : service_(service) {}

    explicit operator bool() const { return service_ != nullptr; }
    Service& operator*() const { return get(); }
    Service* operator->() const { return &get(); }
    Service& get() const {
        if (service_ == nullptr) {
            BOOST_THROW_EXCEPTION(QOAPIException("A service of the session is not available."));
        }
        return *service_;
    }

private:
    Service* service_ = nullptr;
};

}  // namespace kelvor
