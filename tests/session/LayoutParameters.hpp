/*
 * Creates local parameters for given paths and keeps them in maps keyed by path, so a test can
 * reach each one again by the path it was registered under.
 */
#pragma once

#include "model/LocalParameters.hpp"
#include "ui/UiTestSession.hpp"

#include <map>
#include <memory>
#include <string>
#include <vector>

namespace kelvor::test {

// The session-local integers that the page layout reads and writes, registered as the page root does.
struct LayoutParameters : CallbackRegistrator {
    explicit LayoutParameters(const PageServices& context) : CallbackRegistrator(context) {}

    // Indexing the map makes an empty slot for a new path, which createLocalParameter is given; a
    // repeated path passes the same slot again.
    void add(const std::vector<std::string>& paths, int64_t initial) {
        for (const auto& path : paths) {
            createLocalParameter(integers[path], path, initial);
        }
    }
    void addText(const std::string& path, const std::string& initial) {
        createLocalParameter(texts[path], path, initial);
    }

    std::map<std::string, std::shared_ptr<LocalParameterInt>> integers;
    std::map<std::string, std::shared_ptr<LocalParameterString>> texts;
};

inline std::shared_ptr<LayoutParameters> makeLayoutParameters(SessionContext& context) {
    return std::make_shared<LayoutParameters>(context.page);
}

}  // namespace kelvor::test
