/*
 * Holds what the log styles share: the time stamp for headers, the toolbox word for module
 * creation statements, and the choice of formatter by style number.
 */
#include "daq/LogFormater.hpp"

#include "base/Exception.hpp"
#include "base/Logging.hpp"
#include "daq/CommandLogCodes.hpp"
#include "daq/LogFormaterMatlab.hpp"
#include "daq/LogFormaterPython.hpp"
#include "daq/LogFormaterTelnet.hpp"

#include <ctime>
#include <stdexcept>

namespace kelvor {

std::string localTimeStamp() {
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    // localtime_r fills the caller's own struct, so threads do not share a static buffer as they
    // would with localtime.
    if (localtime_r(&now, &local) == nullptr) {
        throw std::runtime_error("could not convert calendar time to local time");
    }
    char text[32];
    std::strftime(text, sizeof text, "%Y/%m/%d %H:%M:%S", &local);
    return text;
}

std::string toolboxModuleWord(const std::string& moduleName) {
    const auto word = module_log::toolboxWord(moduleName);
    // The warning does not stop the caller: with an empty word the Matlab module header reads
    // qoDAQ('').
    if (word.empty()) {
        QO_LOG(logging::warning) << "Unknown module name for '" << moduleName << "'.";
    }
    return std::string(word);
}

std::unique_ptr<LogFormater> makeLogFormater(std::uint32_t style) {
    switch (style) {
        case 0:
            return std::make_unique<LogFormaterTelnet>();
        case 1:
            return std::make_unique<LogFormaterMatlab>();
        case 2:
            return std::make_unique<LogFormaterPython>();
        default:
            BOOST_THROW_EXCEPTION(QOException("Illegal format type for logger."));
    }
}

}  // namespace kelvor
