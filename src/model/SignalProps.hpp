#pragma once

#include "model/ExpressionTemplates.hpp"
#include "model/Limit.hpp"
#include "model/NodeDataType.hpp"
#include "model/PathIndexMap.hpp"
#include "base/PathSignalPair.hpp"

#include <boost/regex.hpp>

#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <unordered_map>
#include <vector>

namespace kelvor {

enum class SweeperReferenceType : int32_t { none = 0, real = 1, complexX = 2, complexY = 3, sub = 4 };
// Whether a signal property may fall back to its node's property of the same name.
enum class PropertyLookup { signalOrNode = 0, signalOnly = 1 };

// What the signal lists of nodes are filtered by: the instrument's model text and its options.
struct DeviceIdentity {
    std::string deviceType;
    std::set<std::string> options;
};

struct SignalPropsSignal {
    // Set only on a rule's record for the signal names it does not define.
    bool isDefault = false;
    std::string name;
    int64_t index = 0;
    // Not empty: the signal belongs to a module and is left out of the node's signal list.
    std::string module;
    std::string deviceType;
    std::string deviceOption;
    SweeperReferenceType referenceType = SweeperReferenceType::none;
    PropertyMap properties;
    Limit limit;
};

struct SignalPropsNodeRule {
    boost::regex match;
    PropertyMap properties;
    NodeDataType dataType = NodeDataType::none;
    Limit limit;
    std::map<std::string, SignalPropsSignal> signals;
    SignalPropsSignal defaultSignal;
};

// One signal of one node path, with the templates of its properties expanded.
struct SignalPropsEntry {
    const SignalPropsSignal* signal = nullptr;
    PropertyMap properties;
    SweeperReferenceType referenceType = SweeperReferenceType::none;
    int64_t index = 0;
    Limit limit;
};

// One node path (after the module prefix is cut), with the rule that applied and its expanded properties.
class NodeProps {
public:
    // captures: those of the rule's expression against the key, empty when it did not match.
    NodeProps(const SignalPropsNodeRule& rule, std::string key, std::vector<std::string> captures,
              const DeviceIdentity& device);

    // The signal's entry, built on first use; a sweeper name with display suffixes gets the rule derived
    // from its bare name, other names the rule does not define its default record.
    const SignalPropsEntry& getSignalProps(const std::string& signalName);

    const SignalPropsNodeRule* rule;
    const std::string key;
    // p0 (the whole key) and the capture groups of the rule's expression; all empty when it did not match.
    std::vector<std::string> captures;
    PropertyMap properties;
    NodeDataType dataType;
    Limit limit;
    // The rule's signals for the device known when the node was first looked up, in name order.
    std::vector<std::string> signalList;

private:
    std::map<std::string, SignalPropsEntry> signalCache_;
    // Rules derived for suffixed sweeper names; the cache's entries point at them.
    std::map<std::string, SignalPropsSignal> derivedSignals_;
};

// The node rules of a qoSignalProps.xml as read. Nothing changes them once read, so all sessions share
// one (`shared`) without a lock.
class SignalPropsRuleTable {
public:
    // Raises the XML reader's or the regular-expression library's error for a broken file.
    explicit SignalPropsRuleTable(const std::filesystem::path& file);
    SignalPropsRuleTable(const SignalPropsRuleTable&) = delete;
    SignalPropsRuleTable& operator=(const SignalPropsRuleTable&) = delete;

    // The one read of the file that every caller shares while the file's time and size stay; safe from
    // any thread. Raises as the constructor does.
    static std::shared_ptr<const SignalPropsRuleTable> shared(const std::filesystem::path& file);

    // In file order: the first whose expression matches a path applies.
    const std::vector<SignalPropsNodeRule>& rules() const { return rules_; }
    const SignalPropsNodeRule& defaultRule() const { return defaultRule_; }

private:
    std::vector<SignalPropsNodeRule> rules_;
    SignalPropsNodeRule defaultRule_;
};

// The signal-property rules of qoSignalProps.xml: names, groups, data types, unit selectors and axis
// templates of node paths and their signals. Results are cached per path and signal; references into the
// caches stay valid while the table lives. Used by one session's thread only; the rules themselves are
// shared (`SignalPropsRuleTable`).
class SignalProps {
public:
    // Raises as `SignalPropsRuleTable` does.
    explicit SignalProps(const std::filesystem::path& file);
    SignalProps(const SignalProps&) = delete;
    SignalProps& operator=(const SignalProps&) = delete;

    // Nodes first looked up afterwards list the signals this device has.
    void setDevice(DeviceIdentity device) { device_ = std::move(device); }

    NodeProps& getNodeProps(const std::string& path);
    // The property text, or an empty text when neither the signal nor (unless signalOnly) its node has it.
    const std::string& getProperty(const PathSignalPair& pair, const std::string& name,
                                   PropertyLookup lookup = PropertyLookup::signalOrNode);
    bool getPropertyBool(const PathSignalPair& pair, const std::string& name);
    int64_t getPropertyInt(const PathSignalPair& pair, const std::string& name);
    // The signal's axis template, or the node's when the pair names no signal.
    const Limit& getLimit(const PathSignalPair& pair);

    // Tree paths that no instrument lists but signal trees offer.
    const std::vector<std::string>& extraTreePaths() const { return extraTreePaths_; }
    // The map of a configuration key, empty and not built on first request.
    PathIndexMap& getPathIndexMap(const std::string& configKey) { return pathIndexMaps_[configKey]; }

    // "PI", "-PI", "RAD2DEG" or a whole decimal number; the fallback for an empty or broken text.
    static double parseNumber(const std::string& text, double fallback);

private:
    const std::shared_ptr<const SignalPropsRuleTable> table_;
    // Node references stay valid while the map grows. The map holds pointers, so that a lookup walks
    // small entries.
    std::unordered_map<std::string, std::unique_ptr<NodeProps>> nodeCache_;
    DeviceIdentity device_;
    std::vector<std::string> extraTreePaths_;
    std::map<std::string, PathIndexMap> pathIndexMaps_;
};

}  // namespace kelvor
