#pragma once

#include "model/CallbackRegistrator.hpp"
#include "model/LocalParameters.hpp"

#include <map>
#include <memory>
#include <string>
#include <vector>

namespace kelvor::test {

// Stands in for the rows of the plot math panel: listens to result paths and counts the changes.
struct MathListener : CallbackRegistrator {
    using CallbackRegistrator::CallbackRegistrator;

    void onChangeResult(const std::string& path) { ++changes[path]; }

    void listen(const std::string& path) {
        texts.push_back(std::make_shared<LocalParameterString>(page(), ""));
        addLocalParameter(texts.back(), path, &MathListener::onChangeResult);
    }
    void listenNumber(const std::string& path) {
        numbers.push_back(std::make_shared<LocalParameterDouble>(page(), -1.0));
        addLocalParameter(numbers.back(), path, &MathListener::onChangeResult);
    }

    std::vector<std::shared_ptr<LocalParameterString>> texts;
    std::vector<std::shared_ptr<LocalParameterDouble>> numbers;
    std::map<std::string, int> changes;
};

}  // namespace kelvor::test
