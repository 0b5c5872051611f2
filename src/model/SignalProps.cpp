/*
 * Turns an XML rule file into node rules and answers which texts, numbers and axis limits apply to
 * a path and an optional signal. The parsed rule table is shared, while each SignalProps keeps its
 * own caches on top of it. A lookup cuts off a module prefix, takes the first rule that matches
 * the whole key, and builds a node whose property templates are expanded with the captures of that
 * match. Signals are resolved inside the node on demand. The device must be set before a node is
 * first looked up, as the node's signal list is filtered once, when it is built.
 */
#include "model/SignalProps.hpp"

#include "base/BoundedMarkup.hpp"
#include "base/Logging.hpp"
#include "base/SharedFileCache.hpp"
#include "model/ConfigFileLimits.hpp"
#include "model/DeviceMatcher.hpp"
#include "model/SweeperSignalRule.hpp"

#include <boost/algorithm/string/predicate.hpp>
#include <boost/property_tree/ptree.hpp>
#include <boost/property_tree/xml_parser.hpp>

#include <algorithm>
#include <cctype>
#include <charconv>
#include <numbers>
#include <string_view>

namespace kelvor {

namespace {

using boost::property_tree::ptree;

// As an expression this matches no text, because literal characters follow the end anchor. A rule
// without a match attribute therefore applies to no path.
const std::string kNoMatch = "$-NO-MATCH-";
const std::string kUndefinedSignalName = "[signal name undefined]";
const std::string kEmptyText;
constexpr std::string_view kModuleRoot = "/module/";
// The one capture is the rest of the path with its leading slash: "/module/a/b/c/d" gives "/c/d".
// "/module/a/b" has no such rest, does not match, and is looked up as it stands.
const boost::regex kModulePrefix("/module/[^/]+/[^/]+(/.*)", boost::regex::perl | boost::regex::icase);

// Child elements outside these sets are not stored as properties. noSkip is read for nodes only,
// so asking a signal for it falls through to the node; bw and power are read for signals only.
const std::set<std::string> kNodePropertyNames = {
    "display",          "treeDisplay",  "group",    "scopeIndex",
    "unitCalcSelector", "featureIndex", "variable", "noSkip"};
const std::set<std::string> kSignalPropertyNames = {
    "display",      "treeDisplay", "group", "scopeIndex", "unitCalcSelector",
    "featureIndex", "variable",    "bw",    "power"};

// Unknown text gives none rather than an error, and case counts: "Double" leaves the node without
// a type.
NodeDataType dataTypeOf(const std::string& text) {
    static const std::map<std::string, NodeDataType> kTypes = {{"int", NodeDataType::integer},
                                                               {"double", NodeDataType::floating},
                                                               {"string", NodeDataType::text},
                                                               {"vector", NodeDataType::vector}};
    const auto type = kTypes.find(text);
    return type == kTypes.end() ? NodeDataType::none : type->second;
}

SweeperReferenceType referenceTypeOf(const std::string& text) {
    static const std::map<std::string, SweeperReferenceType> kTypes = {
        {"REAL", SweeperReferenceType::real},
        {"COMPLEX_X", SweeperReferenceType::complexX},
        {"COMPLEX_Y", SweeperReferenceType::complexY},
        {"SUB", SweeperReferenceType::sub}};
    const auto type = kTypes.find(text);
    return type == kTypes.end() ? SweeperReferenceType::none : type->second;
}

std::string attribute(const ptree& element, const std::string& name, const std::string& fallback) {
    return element.get<std::string>("<xmlattr>." + name, fallback);
}

// Overwrites only the fields that the children name; the others keep the values the limit came
// with, also when a mapping text is unknown. A repeated child replaces the earlier one.
void readLimit(const ptree& element, Limit& limit) {
    for (const auto& [name, child] : element) {
        const std::string& text = child.data();
        if (name == "label") {
            limit.label = text;
        } else if (name == "symbol") {
            limit.symbol = text;
        } else if (name == "unit") {
            limit.unit = text;
            limit.unitScale = SignalProps::parseNumber(attribute(child, "scaling", ""), 1.0);
        } else if (name == "pmin") {
            limit.pMin = SignalProps::parseNumber(text, -1.0);
            // The visible window follows the limits unless autoScaling is 1. This reader does not
            // set that field, so the value the limit came with decides.
            if (limit.autoScaling != 1) {
                limit.pStart = limit.pMin;
            }
        } else if (name == "pmax") {
            limit.pMax = SignalProps::parseNumber(text, 1.0);
            if (limit.autoScaling != 1) {
                limit.pEnd = limit.pMax;
            }
        } else if (name == "mapping") {
            if (text == "LINEAR") {
                limit.mapping = mappingLinear;
            } else if (text == "LOG") {
                limit.mapping = mappingLog;
            } else if (text == "DB") {
                limit.mapping = mappingDb;
            }
        }
    }
}

SignalPropsSignal readSignalRule(const ptree& element) {
    SignalPropsSignal signal;
    // Signals without a name share this text as their key, so readNodeRule keeps just the first of
    // them in a rule.
    signal.name = attribute(element, "name", kUndefinedSignalName);
    const std::string index = attribute(element, "index", "");
    int32_t value = 0;
    // The whole text must be a decimal 32-bit number: "3" gives 3, while "3a", "+3" and an empty
    // text leave the index at 0.
    if (const auto [end, error] = std::from_chars(index.data(), index.data() + index.size(), value);
        error == std::errc() && end == index.data() + index.size()) {
        signal.index = value;
    }
    signal.module = attribute(element, "module", "");
    signal.deviceType = attribute(element, "devicetype", "");
    signal.deviceOption = attribute(element, "deviceoption", "");
    for (const auto& [name, child] : element) {
        if (kSignalPropertyNames.contains(name)) {
            signal.properties[name] = child.data();
        } else if (name == "sweeperReferenceType") {
            signal.referenceType = referenceTypeOf(child.data());
        } else if (name == "limit") {
            readLimit(child, signal.limit);
        }
    }
    return signal;
}

// The answer for signal names a rule does not define. It is kept outside the rule's signal map, so
// it does not show up in a node's signal list.
SignalPropsSignal defaultSignalRecord() {
    SignalPropsSignal signal;
    signal.isDefault = true;
    signal.name = "signal";
    return signal;
}

SignalPropsNodeRule emptyRule() {
    SignalPropsNodeRule rule;
    rule.match = boost::regex(kNoMatch, boost::regex::perl);
    rule.defaultSignal = defaultSignalRecord();
    return rule;
}

// Starts from the empty rule, so an element that lacks some children still has a usable expression
// and a default signal.
SignalPropsNodeRule readNodeRule(const ptree& element) {
    SignalPropsNodeRule rule = emptyRule();
    rule.match = boost::regex(attribute(element, "match", kNoMatch), boost::regex::perl);
    for (const auto& [name, child] : element) {
        if (kNodePropertyNames.contains(name)) {
            rule.properties[name] = child.data();
        } else if (name == "dataType") {
            rule.dataType = dataTypeOf(child.data());
        } else if (name == "limit") {
            readLimit(child, rule.limit);
        } else if (name == "signalGroup") {
            for (const auto& [childName, signalElement] : child) {
                if (childName == "signalRule") {
                    SignalPropsSignal signal = readSignalRule(signalElement);
                    // The first definition of a name wins.
                    rule.signals.try_emplace(signal.name, std::move(signal));
                }
            }
        }
    }
    return rule;
}

// A term holds when it occurs anywhere in the model text: "AB" matches "XAB5".
class DeviceTypeMatcher : public MatcherBase {
public:
    explicit DeviceTypeMatcher(const std::string& deviceType) : deviceType_(deviceType) {}
    bool matches(const std::string& term) const override {
        return deviceType_.find(term) != std::string::npos;
    }

private:
    // Held by reference, so the matcher must not outlive the device identity; ruleMatchesDevice
    // creates it as a temporary for one call.
    const std::string& deviceType_;
};

// Unlike a type term, an option term must equal one of the device's options as a whole.
class DeviceOptionMatcher : public MatcherBase {
public:
    explicit DeviceOptionMatcher(const std::set<std::string>& options) : options_(options) {}
    bool matches(const std::string& term) const override { return options_.contains(term); }

private:
    const std::set<std::string>& options_;
};

// Decides only whether a signal is listed. getSignalProps looks names up in the rule itself and
// still answers for a signal refused here.
bool ruleMatchesDevice(const SignalPropsSignal& signal, const DeviceIdentity& device) {
    return signal.module.empty() &&
           matchExpression(signal.deviceType, DeviceTypeMatcher(device.deviceType)) &&
           matchExpression(signal.deviceOption, DeviceOptionMatcher(device.options));
}

// Only paths below the module root (in any case) can match the module prefix: the lookup of any other path
// skips the expression.
bool mayBeModulePath(const std::string& path) {
    // The size test also keeps std::equal inside the path, as it reads as many characters as the
    // root has. Only the path's characters are lowered, so kModuleRoot must stay in lower case.
    return path.size() > kModuleRoot.size() &&
           std::equal(kModuleRoot.begin(), kModuleRoot.end(), path.begin(),
                      [](char root, char c) { return std::tolower(static_cast<unsigned char>(c)) == root; });
}

// Used for the default rule, which applies whether or not its expression matches. Without a match
// the result has the same length but empty texts, so the capture indices exist either way: two
// groups give three texts.
std::vector<std::string> capturesOf(const boost::regex& expression, const std::string& key) {
    boost::smatch match;
    if (boost::regex_match(key, match, expression)) {
        return {match.begin(), match.end()};
    }
    return std::vector<std::string>(expression.mark_count() + 1);
}

}  // namespace

// The properties are expanded from the captures member, so captures must stay declared before
// properties in the class. The rule pointer refers into the shared table, which SignalProps keeps
// alive along with its nodes.
NodeProps::NodeProps(const SignalPropsNodeRule& nodeRule, std::string nodeKey,
                     std::vector<std::string> nodeCaptures, const DeviceIdentity& device)
    : rule(&nodeRule),
      key(std::move(nodeKey)),
      captures(std::move(nodeCaptures)),
      properties(expandTemplates(nodeRule.properties, captures)),
      dataType(nodeRule.dataType),
      limit(nodeRule.limit) {
    for (const auto& [name, signal] : nodeRule.signals) {
        if (ruleMatchesDevice(signal, device)) {
            signalList.push_back(name);
        }
    }
}

const SignalPropsEntry& NodeProps::getSignalProps(const std::string& signalName) {
    if (const auto cached = signalCache_.find(signalName); cached != signalCache_.end()) {
        return cached->second;
    }
    const SignalPropsSignal* found = &rule->defaultSignal;
    // A name the rule defines wins over a derived one. If neither exists, the entry is cached
    // under the name asked for but points at the default record, whose own name is "signal".
    if (const auto defined = rule->signals.find(signalName); defined != rule->signals.end()) {
        found = &defined->second;
    } else if (std::optional<SignalPropsSignal> derived = deriveSweeperSignal(rule->signals, signalName)) {
        // The entry points at this record, so it is stored in the node first; elements of a
        // std::map do not move as the map grows.
        found = &derivedSignals_.insert_or_assign(signalName, std::move(*derived)).first->second;
    }
    const SignalPropsSignal& signal = *found;
    // Signal properties are expanded with the node's captures, so one signal rule can give
    // different texts for different paths.
    SignalPropsEntry entry{&signal, expandTemplates(signal.properties, captures), signal.referenceType,
                           signal.index, signal.limit};
    return signalCache_.emplace(signalName, std::move(entry)).first->second;
}

SignalPropsRuleTable::SignalPropsRuleTable(const std::filesystem::path& file) : defaultRule_(emptyRule()) {
    ptree document;
    // Trimming matters because the readers compare element texts exactly and parseNumber accepts
    // no blanks.
    readBoundedXmlFile(
        file.string(), document,
        boost::property_tree::xml_parser::no_comments | boost::property_tree::xml_parser::trim_whitespace,
        ConfigFileLimits::file);
    // Raises when the root element is missing. Branch and leaf rules go into one list, so their
    // order in the file decides between them; of several default rules the last one stays.
    for (const auto& [name, element] : document.get_child("signalProps")) {
        if (name == "defaultNodeRule") {
            defaultRule_ = readNodeRule(element);
        } else if (name == "branchRule" || name == "leafRule") {
            rules_.push_back(readNodeRule(element));
        }
    }
}

std::shared_ptr<const SignalPropsRuleTable> SignalPropsRuleTable::shared(const std::filesystem::path& file) {
    // One cache for all callers; the language initialises a function-local static once, even when
    // several threads arrive first.
    static SharedFileCache<SignalPropsRuleTable> cache;
    return cache.get(file);
}

SignalProps::SignalProps(const std::filesystem::path& file)
    : table_(SignalPropsRuleTable::shared(file)), extraTreePaths_{"/kx2scopeoff", "/kx2scopecont"} {}

// Paths that differ only in their module prefix share one node: "/module/a/b/c/d" and "/c/d" both
// use the key "/c/d". Only the first lookup of a key tries the rules' expressions in turn.
NodeProps& SignalProps::getNodeProps(const std::string& path) {
    boost::smatch modulePath;
    std::string moduleKey;
    if (mayBeModulePath(path) && boost::regex_match(path, modulePath, kModulePrefix)) {
        moduleKey = modulePath.str(1);
    }
    // Looked up without a copy of the path, as most lookups find a cached node. A module path's key is
    // never empty: it holds at least its "/".
    const std::string& key = moduleKey.empty() ? path : moduleKey;
    if (const auto cached = nodeCache_.find(key); cached != nodeCache_.end()) {
        return *cached->second;
    }
    // The match that finds the rule gives the captures too.
    boost::smatch match;
    const std::vector<SignalPropsNodeRule>& rules = table_->rules();
    // The search stops at the first success, so match still holds that rule's groups. They are
    // iterators into key, which is why the node gets copies as strings.
    const auto rule = std::find_if(rules.begin(), rules.end(), [&](const SignalPropsNodeRule& candidate) {
        return boost::regex_match(key, match, candidate.match);
    });
    const SignalPropsNodeRule& defaultRule = table_->defaultRule();
    auto node =
        rule == rules.end()
            ? std::make_unique<NodeProps>(defaultRule, key, capturesOf(defaultRule.match, key), device_)
            : std::make_unique<NodeProps>(*rule, key, std::vector<std::string>(match.begin(), match.end()),
                                          device_);
    return *nodeCache_.try_emplace(key, std::move(node)).first->second;
}

const std::string& SignalProps::getProperty(const PathSignalPair& pair, const std::string& name,
                                            PropertyLookup lookup) {
    NodeProps& node = getNodeProps(pair.path);
    // signalOnly matters only when the pair names a signal; a pair without one reads the node's
    // property in either mode.
    if (!pair.signal.empty()) {
        const PropertyMap& signalProperties = node.getSignalProps(pair.signal).properties;
        // A property that the signal holds with an empty text counts as found and hides the
        // node's.
        if (const auto found = signalProperties.find(name); found != signalProperties.end()) {
            return found->second;
        }
        if (lookup == PropertyLookup::signalOnly) {
            return kEmptyText;
        }
    }
    const auto found = node.properties.find(name);
    return found == node.properties.end() ? kEmptyText : found->second;
}

// "1", "+1", "001" and "true" in any case are true. Everything else is false, including a missing
// property, "2" and "-1".
bool SignalProps::getPropertyBool(const PathSignalPair& pair, const std::string& name) {
    static const boost::regex kTrue("\\+?0*1");
    static const boost::regex kFalse("[+-]?0+");
    const std::string& text = getProperty(pair, name);
    if (boost::regex_match(text, kTrue)) {
        return true;
    }
    if (text.empty() || boost::regex_match(text, kFalse)) {
        return false;
    }
    return boost::iequals(text, "true");
}

// A missing, malformed or overflowing text gives 0, which a caller cannot tell from a stored 0.
// "12" gives 12, while "12x" and "+12" give 0.
int64_t SignalProps::getPropertyInt(const PathSignalPair& pair, const std::string& name) {
    const std::string& text = getProperty(pair, name);
    int64_t value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    return error == std::errc() && end == text.data() + text.size() ? value : 0;
}

// Unlike getProperty, this has no fallback: a named signal answers with its own limit even when
// its rule sets none.
const Limit& SignalProps::getLimit(const PathSignalPair& pair) {
    NodeProps& node = getNodeProps(pair.path);
    return pair.signal.empty() ? node.limit : node.getSignalProps(pair.signal).limit;
}

double SignalProps::parseNumber(const std::string& text, double fallback) {
    // An empty text counts as not given and takes the fallback without a log entry, unlike a
    // broken one.
    if (text.empty()) {
        return fallback;
    }
    if (text == "PI") {
        return std::numbers::pi;
    }
    if (text == "-PI") {
        return -std::numbers::pi;
    }
    if (text == "RAD2DEG") {
        return 180.0 / std::numbers::pi;
    }
    // Decimal only: no hexadecimal floats, no blanks.
    const char* begin = text.data() + (text.front() == '+' ? 1 : 0);
    const char* textEnd = text.data() + text.size();
    double value = 0.0;
    // from_chars takes no leading plus, so it was skipped above; the last test then keeps "+-5"
    // from passing as -5. A lone "+" leaves nothing to read and "0x10" stops at the x, so both
    // take the fallback.
    if (const auto [end, error] = std::from_chars(begin, textEnd, value);
        error != std::errc() || end != textEnd || begin == textEnd ||
        (text.front() == '+' && *begin == '-')) {
        QO_LOG(logging::error) << "Double conversion failed in SignalProps.";
        return fallback;
    }
    return value;
}

}  // namespace kelvor
