#pragma once

#include "model/SessionContext.hpp"

#include <memory>
#include <string>

namespace kelvor {
class Device;
class HTMLObjectSelect;
}  // namespace kelvor

namespace kelvor::detail {

// The page's select of that id; none, with a warning that names the asking class, when the page has no
// such element or it is no select.
std::shared_ptr<HTMLObjectSelect> findPageSelect(const PageServices& page, const std::string& id,
                                                 const std::string& owner);

// Raises "Device family not handled for device type <type>" for a family other than KX2, JXR and RQ.
void checkControlFamily(const Device& device);

}  // namespace kelvor::detail
