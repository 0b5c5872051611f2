#pragma once

#include "awg/ComponentException.hpp"

#include <cstdint>
#include <string>

namespace kelvor {

class WaveformGeneratorException : public ComponentException {
public:
    explicit WaveformGeneratorException(std::string message = {})
        : ComponentException(std::move(message), "WaveformGenerator Exception") {}
};

// One argument's value is at fault: its 1-based number, 0 when no single argument is.
class WaveformGeneratorValueException : public ComponentException {
public:
    WaveformGeneratorValueException(std::string message, int32_t argumentNumber)
        : ComponentException(std::move(message), "WaveformGenerator Exception"), argumentNumber_(argumentNumber) {}
    int32_t argumentNumber() const { return argumentNumber_; }

private:
    int32_t argumentNumber_;
};

}  // namespace kelvor
