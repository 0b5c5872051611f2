/*
 * Provides an in-memory module and a directory of such modules, so that tests can drive parameter
 * subscriptions by hand. A write is logged and then either refused with a text or stored; a read
 * turns the stored values into nodes and hands over the paths the test listed as changed. Storing
 * a value and reporting it are separate steps: a test that moves a value itself must also put its
 * full path into the reported list, or the read announces nothing.
 */
#pragma once

#include "model/ModuleParameters.hpp"
#include "node/Data.hpp"
#include "node/NodeTree.hpp"
#include "node/Samples.hpp"

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <variant>
#include <vector>

namespace kelvor::test {

using ModuleValue = std::variant<int64_t, double, std::string>;

// Numbers carry the stamp inside their node, a string is built without one. After the two checks
// the string is the sole alternative left, so std::get cannot throw here.
inline qoNodePtr moduleNode(const ModuleValue& value, uint64_t stamp) {
    if (const auto* integer = std::get_if<int64_t>(&value)) {
        return qoNodePtr(new qoData<CoreInteger>(1, CoreInteger{stamp, *integer}));
    }
    if (const auto* number = std::get_if<double>(&value)) {
        return qoNodePtr(new qoData<CoreDouble>(1, CoreDouble{stamp, *number}));
    }
    return qoNodePtr(new qoData<std::string>(1, std::get<std::string>(value)));
}

// A module whose parameters live in a map, keyed by what follows its module path; the test moves its values
// and says which changed.
class FakeModule : public ModuleParameters {
public:
    explicit FakeModule(std::string modulePath) : modulePath_(std::move(modulePath)) {}

    std::optional<std::string> set(const std::string& path, const std::string& value) override {
        return record(path, value);
    }
    std::optional<std::string> set(const std::string& path, double value) override { return record(path, value); }
    std::optional<std::string> set(const std::string& path, int64_t value) override { return record(path, value); }
    void get(const std::string& path, DAQNodeTree& tree) override {
        // An unknown path leaves the tree as it was. The node goes in under the short key: with
        // the module path "/module/tab1/sweep", a request for "/module/tab1/sweep/gain" fills
        // "/gain".
        if (const auto found = values.find(removeModulePath(path)); found != values.end()) {
            tree[found->first] = moduleNode(found->second, stamp);
        }
    }
    // Nodes are rebuilt for all values, reported or not. The paths are appended to what the caller
    // already collected, and clearing the list makes one read announce them once.
    void read(std::vector<std::string>& changedPaths) override {
        for (const auto& [key, value] : values) {
            results[key] = moduleNode(value, stamp);
        }
        changedPaths.insert(changedPaths.end(), reported.begin(), reported.end());
        reported.clear();
    }
    std::vector<ParameterCorrection> takeCorrections() override { return std::exchange(corrections, {}); }
    DAQNodeTree& getNodeTree() override { return results; }
    // Cuts by length without comparing the prefix, so the path must begin with the module path; a
    // shorter one makes substr throw std::out_of_range.
    std::string removeModulePath(const std::string& path) const override {
        return path.substr(modulePath_.size());
    }

    std::map<std::string, ModuleValue> values;
    std::vector<std::string> writes;
    std::vector<std::string> reported;
    std::vector<ParameterCorrection> corrections;
    // Parameters the module refuses every value of, with the text it hands back.
    std::map<std::string, std::string> refusals;
    // Nothing here advances the stamp; nodes keep the same one until a test sets another.
    uint64_t stamp = 1;
    DAQNodeTree results;

private:
    const std::string modulePath_;

    // The path is logged before the refusal is looked up, so a refused write also appears in
    // writes, while the stored value stays as it was.
    std::optional<std::string> record(const std::string& path, const ModuleValue& value) {
        writes.push_back(path);
        if (const auto reason = refusals.find(removeModulePath(path)); reason != refusals.end()) {
            return reason->second;
        }
        values[removeModulePath(path)] = value;
        return std::nullopt;
    }
};

class FakeDirectory : public ModuleDirectory {
public:
    std::shared_ptr<ModuleParameters> findModule(const std::string& modulePath) const override {
        const auto found = modules.find(modulePath);
        return found == modules.end() ? nullptr : found->second;
    }
    std::vector<std::shared_ptr<ModuleParameters>> runningModules() override {
        std::vector<std::shared_ptr<ModuleParameters>> running;
        for (const auto& [path, module] : modules) {
            running.push_back(module);
        }
        return running;
    }

    std::map<std::string, std::shared_ptr<FakeModule>> modules;
};

}  // namespace kelvor::test
