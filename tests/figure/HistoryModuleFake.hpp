/*
 * Stands in for a running module so that history lists can be tested without one. A test adds
 * results to the node tree, which the list reads through getNodeTree(), and sets the measuring
 * flag, which finished() reports inverted. Properties sent by the list are kept message by message
 * and are not applied to the tree. The remaining overrides do nothing or return fixed values.
 */
#pragma once

#include "model/ModuleRun.hpp"
#include "node/Data.hpp"
#include "node/NodeTree.hpp"
#include "node/Samples.hpp"

#include <boost/make_shared.hpp>

#include <stdexcept>
#include <string>
#include <vector>

namespace kelvor::test {

// A module whose history the test fills; it records the wave properties it is sent.
class HistoryModule final : public ModuleRun {
public:
    std::optional<std::string> set(const std::string&, const std::string&) override { return std::nullopt; }
    std::optional<std::string> set(const std::string&, double) override { return std::nullopt; }
    std::optional<std::string> set(const std::string&, int64_t) override { return std::nullopt; }
    void get(const std::string&, DAQNodeTree&) override {}
    void read(std::vector<std::string>&) override {}
    DAQNodeTree& getNodeTree() override { return tree; }
    std::string removeModulePath(const std::string& path) const override { return path; }
    void execute() override {}
    void finish() override {}
    bool finished() override { return !measuring; }
    double progress() override { return 1.0; }
    void save(const std::string&) override {}
    void subscribe(const std::string&) override {}
    void unsubscribe(const std::string&) override {}
    void start() override {}
    void stop() override {}
    bool stopped() override { return false; }
    void setWaveProperties(const std::string&, const std::vector<qoWaveProperty>& properties) override {
        sent.push_back(properties);
    }

    // A finished result: one history chunk whose last record has the id, shown.
    void addResult(uint64_t id) {
        // A reference to the tree's own slot, so the node created below stays in the tree. After
        // tree.clear() the next call creates it anew.
        auto& node = tree["/history"];
        if (!node) {
            node = boost::make_shared<qoData<qoWaveProperty>>(1);
        }
        // The cast is unchecked: nothing but this type may be stored under /history.
        auto& history = static_cast<qoData<qoWaveProperty>&>(*node);
        history.addChunks(1);
        qoWaveProperty property;
        property.id = id;
        property.status = 1;
        history.lastDataChunk().data.push_back(property);
    }
    // Returns the live record in the tree, so a test sees what the list wrote there. It needs an
    // earlier addResult(), and an unknown id throws.
    qoWaveProperty& property(uint64_t id) {
        for (auto& chunk : static_cast<qoData<qoWaveProperty>&>(*tree["/history"]).chunks) {
            if (chunk->data.back().id == id) {
                return chunk->data.back();
            }
        }
        throw std::runtime_error("no id");
    }

    DAQNodeTree tree;
    // One element per setWaveProperties() call, in call order; the path is not kept.
    std::vector<std::vector<qoWaveProperty>> sent;
    // A run is on: its newest history entry is still being measured.
    bool measuring = false;
};

}  // namespace kelvor::test
