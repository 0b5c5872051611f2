/*
 * Turns a template into markup and, in the same walk, into the child objects behind its elements.
 * A tree is read with its variables filled in, then processTemplateChildren and
 * processTemplateNode call each other down it and change it in place. At each element, includes
 * are expanded and children filtered before an object is created, so objects arise only for what
 * remains. The tab's variables travel along unchanged, and each element copies them before adding
 * its own. The text is written from the changed tree, so it must come last.
 */
#include "base/Logging.hpp"
#include "model/ConfigRule.hpp"
#include "model/Device.hpp"
#include "model/DeviceMatcher.hpp"
#include "model/LocalizeMap.hpp"
#include "model/SessionContext.hpp"
#include "model/UIConfig.hpp"
#include "ui/HTMLObjectBase.hpp"
#include "ui/TemplateFiles.hpp"
#include "ui/TemplateMarkup.hpp"

#include <boost/algorithm/string/predicate.hpp>
#include <boost/algorithm/string/split.hpp>
#include <boost/lexical_cast.hpp>

namespace kelvor {
namespace {

using boost::property_tree::ptree;

void removeAttribute(ptree& element, const std::string& name) {
    if (auto attributes = element.get_child_optional("<xmlattr>")) {
        attributes->erase(name);
    }
}

// Property trees keep attributes, comments and text under keys such as <xmlattr>, which are not
// elements.
bool isElementKey(const std::string& key) {
    return !key.empty() && key.front() != '<';
}

// The empty rule is static so that the returned reference stays valid; without a configuration,
// lookups behave as if the rule had no settings.
const ConfigRule& ruleOf(const SessionRules& rules, const std::string& key) {
    static const ConfigRule noRule;
    return rules.uiConfig ? rules.uiConfig->getRule(key) : noRule;
}

// The element of an included file that stands for the including one: down the chain of first children.
const ptree* findMatchingElement(const ptree& file, const std::string& tagName) {
    // Only the first child of each level is tested: for tag b, a file with a holding b yields b,
    // but a b that comes second among its siblings is not found. The result points into the given
    // tree, which must stay alive while it is used.
    const ptree* node = &file;
    while (!node->empty()) {
        const auto& first = node->front();
        if (first.first == tagName) {
            return &first.second;
        }
        node = &first.second;
    }
    return nullptr;
}

// One pass of the device filters over the children: drops those whose render rule does not hold and sets
// "readonly" exactly where the read-only rule holds (a filter without one leaves "readonly" alone).
void filterChildren(ptree& element, const std::string& renderAttribute, const std::string& readOnlyAttribute,
                    const MatcherBase& matcher) {
    for (auto child = element.begin(); child != element.end();) {
        if (!isElementKey(child->first)) {
            ++child;
            continue;
        }
        ptree& node = child->second;
        if (const std::string expression = getTemplateAttribute(node, renderAttribute); !expression.empty()) {
            if (!matchExpression(expression, matcher)) {
                // Erasing returns the next sibling, so the loop must not advance again.
                child = element.erase(child);
                continue;
            }
            removeAttribute(node, renderAttribute);
        }
        if (const std::string expression =
                readOnlyAttribute.empty() ? std::string() : getTemplateAttribute(node, readOnlyAttribute);
            !expression.empty()) {
            removeAttribute(node, readOnlyAttribute);
            // Cleared first so that the rule alone decides: an element marked readonly in the
            // template becomes writable when the expression does not match. When an element
            // carries read-only rules of two passes, the later pass therefore wins.
            removeAttribute(node, "readonly");
            if (matchExpression(expression, matcher)) {
                setTemplateAttribute(node, "readonly", "readonly");
            }
        }
        ++child;
    }
}

// Name and value pairs of a split query from the given part on; the first of equal names wins.
void addQueryPairs(const std::vector<std::string>& parts, HTMLObjectBase::TemplateVariables& variables,
                   const std::string& skippedName = {}) {
    // The first part is the file name, so pairs start at 1. A name without a value at the end is
    // dropped: file, a, 1, b gives only a=1. Names already in the map keep their values.
    for (std::size_t k = 1; k + 1 < parts.size(); k += 2) {
        if (skippedName.empty() || parts[k] != skippedName) {
            variables.emplace(parts[k], parts[k + 1]);
        }
    }
}

void applyRule(const std::string& tagName, ptree& element, const ConfigRule& rule) {
    removeAttribute(element, "data-qoconfig");
    static const std::array<std::pair<const char*, const char*>, 3> flags = {{
        {"disabled", "Disabled element <"},
        {"readonly", "Readonly element <"},
        {"hidden", "Hidden element <"},
    }};
    // The order is a priority: the loop stops at the first flag that is set, so a rule with both
    // disabled and hidden adds only disabled.
    for (const auto& [name, message] : flags) {
        const auto flag = rule.element.get_child_optional(templateAttributePath(name));
        if (flag && readConfigFlag(*flag)) {
            // get_child throws if the element has no attribute node; the caller has already read
            // an id from it, so the node exists.
            element.get_child("<xmlattr>").push_back({name, ptree("true")});
            QO_LOG(logging::debug) << message << tagName << ">";
            break;
        }
    }
    if (rule.element.count("option") == 0) {
        return;
    }
    // The rule's options replace the template's as a whole and are not merged; a rule without
    // options has returned above and leaves the template's list alone.
    element.erase("option");
    for (const auto& [name, option] : rule.element) {
        if (name == "option") {
            element.push_back({name, option});
        }
    }
}

// An input of type text looks up default.input.text, a select without a type default.select.
std::string defaultFormat(const SessionRules& rules, const std::string& tagName, const ptree& element) {
    const std::string type = getTemplateAttribute(element, "type");
    const std::string key = "default." + tagName + (type.empty() ? "" : "." + type);
    std::string format = getTemplateAttribute(ruleOf(rules, key).element, "format");
    if (format.empty()) {
        QO_LOG(logging::warning) << "Attention! Default format could not be derived for <" << tagName
                                 << "> and type='" << type << "'. Using 'double'";
        format = "double";
    }
    return format;
}

std::vector<std::string> splitPaths(const std::string& text) {
    std::vector<std::string> paths;
    // Splitting an empty string would give one empty path, so an element without paths must skip
    // it. Empty parts between commas are kept.
    if (!text.empty()) {
        boost::split(paths, text, [](char c) { return c == ','; });
    }
    return paths;
}

}  // namespace

std::string HTMLObjectBase::loadTemplate(SessionContext& context, const std::string& fileName,
                                         const TemplateVariables& variables, bool createChildren) {
    ptree tree = detail::readSubstitutedTemplate(context.page.settings.server, context.page.texts,
                                                 context.instrument.device, fileName, variables);
    // Without children the text is returned after substitution alone: includes, filters and rules
    // are not applied.
    if (createChildren) {
        processTemplateChildren(context, tree, id, nullptr, tabTemplateVariables(context));
        notifyChildrenConstructed();
    }
    return detail::writeTemplateText(tree);
}

void HTMLObjectBase::processTemplateTree(SessionContext& context, ptree& tree,
                                         const std::string& templateParentId) {
    processTemplateChildren(context, tree, templateParentId, nullptr, tabTemplateVariables(context));
    notifyChildrenConstructed();
}

HTMLObjectBase::TemplateVariables HTMLObjectBase::tabTemplateVariables(const SessionContext& context) const {
    TemplateVariables variables;
    fillTemplateVariables(&context.instrument.device, variables, id + "cf");
    return variables;
}

void HTMLObjectBase::processTemplateChildren(SessionContext& context, ptree& node,
                                             const std::string& templateParentId,
                                             const std::shared_ptr<HTMLObjectBase>& parent,
                                             const TemplateVariables& tabVariables) {
    // Processing a child changes only what lies below it, never this list, so the iteration stays
    // valid.
    for (auto& [key, child] : node) {
        if (isElementKey(key)) {
            processTemplateNode(context, key, child, templateParentId, parent, tabVariables);
        }
    }
}

void HTMLObjectBase::processTemplateNode(SessionContext& context, const std::string& tagName, ptree& element,
                                         const std::string& templateParentId,
                                         const std::shared_ptr<HTMLObjectBase>& parent,
                                         const TemplateVariables& tabVariables) {
    const Device& device = context.instrument.device;
    const LocalizeMap& texts = context.page.texts;

    if (hasTemplateAttribute(element, "data-qoinclude")) {
        const auto parts = detail::splitTemplateQuery(getTemplateAttribute(element, "data-qoinclude"));
        removeAttribute(element, "data-qoinclude");
        TemplateVariables variables = tabVariables;
        // Pairs of the include only fill names that the tab's variables do not define.
        addQueryPairs(parts, variables);
        ptree file = detail::readTemplateFile(context.page.settings.server, parts[0]);
        detail::substituteTemplate(file, variables, texts, device);
        if (const ptree* match = findMatchingElement(file, tagName)) {
            // What is taken over is the content of the matching element, appended after the
            // element's own children. This happens before the filters so that they also see the
            // included children.
            for (const auto& child : *match) {
                element.push_back(child);
            }
        }
    }

    // Filtering works on the children, before the descent, so a dropped child never gets an
    // object.
    filterChildren(element, "data-qodevicetype-render", "data-qodevicetype-readonly",
                   MatcherDeviceType(device));
    filterChildren(element, "data-qodeviceoption-render", "data-qodeviceoption-readonly",
                   MatcherDeviceOption(device));
    // A unit's tab is offered only where the instrument has that unit.
    filterChildren(element, "feature", "", MatcherDeviceFeature(device));

    for (auto child = element.begin(); child != element.end();) {
        const std::string* multiple =
            isElementKey(child->first) ? findTemplateAttribute(child->second, "data-qoincludemultiple") : nullptr;
        const auto parts = multiple != nullptr ? detail::splitTemplateQuery(*multiple) : std::vector<std::string>{};
        // Anything but a file name followed by feature and the feature's name is left as it
        // stands.
        if (parts.size() < 3 || parts[1] != "feature") {
            ++child;
            continue;
        }
        TemplateVariables pairs;
        addQueryPairs(parts, pairs, "feature");
        std::vector<ptree::value_type> copies;
        uint64_t counter = 0;
        for (const FeatureCaps& instance : device.getFeatureCaps(parts[2])) {
            // Read again for each instance, because substitution overwrites the placeholders in
            // the tree.
            ptree file = detail::readTemplateFile(context.page.settings.server, parts[0]);
            // The tab's variables win over the pairs of the include, the instance's over both.
            TemplateVariables variables = tabVariables;
            variables.insert(pairs.begin(), pairs.end());
            // The index counts from 0 and the alias from 1: the first instance gets 0 and 1, the
            // second 1 and 2. Capabilities are assigned afterwards and replace either one if they
            // share its name.
            variables["index"] = std::to_string(counter++);
            variables["alias"] = std::to_string(counter);
            for (const auto& [capability, value] : instance.getCaps()) {
                variables[capability] = std::to_string(value);
            }
            detail::substituteTemplate(file, variables, texts, device);
            if (const ptree* match = findMatchingElement(file, child->first)) {
                copies.emplace_back(child->first, *match);
            }
        }
        // The copies are complete by now, since matching needed the tag of the element erased
        // here. Each is inserted before the following sibling, which keeps the instance order and
        // resumes the loop behind the last copy. With no instance the element simply disappears.
        child = element.erase(child);
        for (auto& copy : copies) {
            child = std::next(element.insert(child, std::move(copy)));
        }
    }

    const std::string elementId = getTemplateAttribute(element, "id");
    // An element without an id gets no object; its children attach to the same parent as the
    // element itself would.
    if (elementId.empty()) {
        processTemplateChildren(context, element, templateParentId, parent, tabVariables);
        return;
    }
    const std::string pathText = getTemplateAttribute(element, "data-qopath");
    if (!pathText.empty()) {
        setTemplateAttribute(element, "data-qoparent", templateParentId);
    }
    const std::vector<std::string> elementPaths = splitPaths(pathText);

    const std::string configKey = getTemplateAttribute(element, "data-qoconfig");
    const ConfigRule& rule = ruleOf(context.page.rules, configKey);
    std::string format;
    if (!rule.element.empty()) {
        applyRule(tagName, element, rule);
        format = getTemplateAttribute(rule.element, "format");
    } else if (!configKey.empty()) {
        QO_LOG(logging::warning) << "Rule '" << configKey << "' not found.";
    }
    // A format from the rule comes first; the default for tag and type only fills the gap.
    if (format.empty()) {
        format = defaultFormat(context.page.rules, tagName, element);
    }
    // The page's client sends a control's value in this format; a text field would send a string.
    if (!pathText.empty() && !boost::algorithm::ends_with(pathText, ".html") &&
        getTemplateAttribute(element, "data-qoformat").empty()) {
        setTemplateAttribute(element, "data-qoformat", format);
    }

    // A path ending in .html creates no object, so the enclosing one stands in for it below.
    std::shared_ptr<HTMLObjectBase> object = parent;
    if (!boost::algorithm::ends_with(pathText, ".html")) {
        uint64_t elementIndex = index;
        // A missing or unreadable data-qoindex leaves the index of this object in force.
        if (uint64_t given = 0;
            boost::conversion::try_lexical_convert(getTemplateAttribute(element, "data-qoindex"), given)) {
            elementIndex = given;
        }
        HTMLObjectBase& creator = parent != nullptr ? *parent : *this;
        object = creator.createChild(context, elementId, format, elementPaths, rule, elementIndex);
    }
    // With no object, either at the top level or because none was created, the subtree is not
    // walked but its markup stays in the tree.
    if (object == nullptr) {
        return;
    }
    // Comes before the placeholder check, so placeholders present after this call are still
    // filled.
    object->processTemplateElement(element);
    if (holdsPlaceholders(element)) {
        TemplateVariables variables = tabVariables;
        // Set by assignment, so the element's own id replaces a tab variable of that name.
        variables["id"] = elementId;
        detail::substituteTemplate(element, variables, texts, device);
        // The substitution walks below a node: the element's own text goes through a node of its own.
        ptree ownText;
        ownText.put_child("text", ptree(element.data()));
        detail::substituteTemplate(ownText, variables, texts, device);
        element.data() = ownText.get<std::string>("text");
    }
    processTemplateChildren(context, element, object->getParentId(), object, tabVariables);
}

}  // namespace kelvor
