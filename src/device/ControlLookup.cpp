/*
 * Finds a page's select without raising, and refuses unhandled device families by raising. The
 * lookup throws its own exception for a wrong element type inside the try block, so that case ends
 * in the same warning and null result as an exception from the id lookup. Callers must therefore
 * test the pointer.
 */
#include "device/ControlLookup.hpp"

#include "base/Exception.hpp"
#include "base/Logging.hpp"
#include "model/Device.hpp"
#include "ui/HTMLIdMap.hpp"
#include "ui/HTMLObjectSelect.hpp"

#include <boost/throw_exception.hpp>

namespace kelvor::detail {

std::shared_ptr<HTMLObjectSelect> findPageSelect(const PageServices& page, const std::string& id,
                                                 const std::string& owner) {
    try {
        auto select = std::dynamic_pointer_cast<HTMLObjectSelect>(page.ids.get(id));
        if (!select) {
            BOOST_THROW_EXCEPTION(QOException("Object with id '" + id + "' is not a select."));
        }
        return select;
    } catch (const std::exception& error) {
        QO_LOG(logging::warning) << "Caught exception in " << owner << " " << error.what();
    }
    return nullptr;
}

void checkControlFamily(const Device& device) {
    if (!device.isFamily(device_family::kx2 | device_family::jxr | device_family::rq)) {
        BOOST_THROW_EXCEPTION(QOException("Device family not handled for device type " + device.getDeviceType()));
    }
}

}  // namespace kelvor::detail
