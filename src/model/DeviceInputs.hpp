#pragma once

#include "model/SignalProps.hpp"
#include "model/UnitDeviceModel.hpp"

namespace kelvor {

class Device;

// What the signal properties and the unit calculator read of a detected instrument.
DeviceIdentity deviceIdentityOf(const Device& device);
UnitDeviceModel unitDeviceModelOf(const Device& device);

}  // namespace kelvor
