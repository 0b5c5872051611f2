/*
 * Turns a feature name into its enumeration value through one table, offered in two ways.
 * findFeatureEnum does the search and reports an unknown name as an empty result; getFeatureEnum
 * builds on it and turns that empty result into a log entry and an exception. A name added to the
 * table is therefore known to both.
 */
#include "model/FeatureEnum.hpp"

#include "base/Logging.hpp"
#include "client/QOAPIException.hpp"

#include <map>

namespace kelvor {

std::optional<Feature_enum> findFeatureEnum(const std::string& name) {
    // Built on the first call and only read afterwards, so later calls share it without a lock.
    static const std::map<std::string, Feature_enum> names = {
        {"demods", Feature_enum::demods},
        {"alldemods", Feature_enum::alldemods},
        {"fulldemods", Feature_enum::fulldemods},
        {"extrefs", Feature_enum::extrefs},
        {"oscs", Feature_enum::oscs},
        {"plls", Feature_enum::plls},
        {"awgs", Feature_enum::awgs},
        {"awgchs", Feature_enum::awgchs},
        {"awgsrcs", Feature_enum::awgsrcs},
        {"pids", Feature_enum::pids},
        {"sigins", Feature_enum::sigins},
        {"currins", Feature_enum::currins},
        {"sigouts", Feature_enum::sigouts},
        {"amplitudes", Feature_enum::amplitudes},
        {"auxins", Feature_enum::auxins},
        {"auxouts", Feature_enum::auxouts},
        {"mods", Feature_enum::mods},
        {"boxcars", Feature_enum::boxcars},
        {"pwainputs", Feature_enum::pwainputs},
        {"pwaoutputs", Feature_enum::pwaoutputs},
        {"aucarts", Feature_enum::aucarts},
        {"aupolars", Feature_enum::aupolars},
        {"triggers", Feature_enum::triggers},
        {"dios", Feature_enum::dios},
        {"presets", Feature_enum::presets},
        {"imps", Feature_enum::imps},
        {"tamps", Feature_enum::tamps},
        {"camps", Feature_enum::camps},
        {"cnts", Feature_enum::cnts},
    };
    // The match is exact: "oscs" is found, "Oscs" is not.
    const auto found = names.find(name);
    if (found == names.end()) {
        return std::nullopt;
    }
    return found->second;
}

Feature_enum getFeatureEnum(const std::string& name) {
    const auto feature = findFeatureEnum(name);
    if (!feature) {
        // The exception's text is fixed, so the log is where the offending name can be read.
        QO_LOG(logging::error) << "Unknown device feature '" << name << "'.";
        BOOST_THROW_EXCEPTION(QOAPIException("Unknown device feature."));
    }
    return *feature;
}

}  // namespace kelvor
