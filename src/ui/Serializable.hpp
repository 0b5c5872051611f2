#pragma once

#include <boost/property_tree/ptree_fwd.hpp>

#include <cstdint>

namespace kelvor {

// Settings of an element: it writes and reads its own branch of the session's settings tree.
class Serializable {
public:
    virtual ~Serializable() = default;
    virtual void save(boost::property_tree::ptree& /*branch*/) {}
    virtual void load(const boost::property_tree::ptree& /*branch*/, int32_t /*version*/) {}
};

}  // namespace kelvor
