/*
 * Keeps a drop-down list and the text of its bound path in step. The constructor fills the
 * options; they reach the browser through processTemplateElement() or, when the rule lists none
 * itself, as JSON from render(). Changes set flags and mark the element, and the next render()
 * reads the path and sends what is due. setOptions() and storeSelection() work the other way and
 * write the path from the options.
 */
#include "ui/HTMLObjectSelect.hpp"

#include "base/JsonEscape.hpp"
#include "base/XmlEscape.hpp"
#include "model/Device.hpp"
#include "model/PathClass.hpp"
#include "ui/ResponseChunk.hpp"
#include "ui/TemplateMarkup.hpp"
#include "ui/UpdateFragment.hpp"

#include <boost/algorithm/string/join.hpp>
#include <boost/algorithm/string/replace.hpp>
#include <boost/algorithm/string/split.hpp>
#include <boost/property_tree/ptree.hpp>

#include <algorithm>
#include <set>

namespace kelvor {

namespace {

using boost::property_tree::ptree;

// Empty parts are kept: two adjacent commas give an empty value.
std::vector<std::string> splitValues(const std::string& text) {
    // An empty text gives one empty part, not an empty list, and "a,,b" gives "a", "" and "b".
    std::vector<std::string> parts;
    boost::split(parts, text, [](char c) { return c == ','; });
    return parts;
}

}  // namespace

std::string escapeOptionText(const std::string& text) {
    // JSON escaping has to come first: it puts a backslash before a quotation mark, and the
    // replacement then changes the mark alone and leaves the backslash. In the other order the
    // mark would reach the JSON without its backslash.
    std::string escaped = escapeJsonString(text);
    boost::replace_all(escaped, "\"", "&#0034;");
    escapeXml(escaped);
    return escaped;
}

HTMLObjectSelect::HTMLObjectSelect(std::string elementId, std::string /*format*/, std::string parentElementId,
                                   const PageServices& pageServices, const InstrumentServices& instrument,
                                   const ConfigRule& rule, const std::vector<std::string>& pathList)
    : HTMLObjectBase(std::move(elementId), "string", std::move(parentElementId), pageServices),
      jsonOptions(rule.options.empty()),
      deviceOptions(!rule.parametricOptions.empty()),
      multiple(rule.multiple),
      state(id) {
    // Options made for the device need a path to be made for. With an empty path list the select
    // starts without options, and the rule's label prefix is not used.
    if (deviceOptions) {
        if (!pathList.empty()) {
            options = instrument.device.createChannelSelectOptions(page().rules, rule.parametricOptions,
                                                                   pathList.front());
            for (const auto& option : options) {
                option->setLabel(rule.parametricLabel + option->getLabel());
            }
        }
    } else {
        options = rule.selectOptions();
    }
}

void HTMLObjectSelect::handleChange(const std::string& /*path*/) {
    // The new value is not read here: render() fetches it from the path, so several changes before
    // one render cost a single fragment.
    changed = true;
    markSelfChanged();
}

void HTMLObjectSelect::setReadOnly(bool readOnly) {
    if (state.setReadOnly(readOnly)) {
        markSelfChanged();
    }
}

bool HTMLObjectSelect::showCorrection(const std::string& reason) {
    state.noteCorrection(reason);
    markSelfChanged();
    return true;
}

void HTMLObjectSelect::setHidden(bool hidden) {
    if (state.setHidden(hidden)) {
        markSelfChanged();
    }
}

void HTMLObjectSelect::processTemplateElement(ptree& templateElement) {
    // The template markup stays as it is in this mode, and its attributes are not taken into
    // state; render() sends the options.
    if (jsonOptions) {
        return;
    }
    // erase() returns the element after the erased one, so the loop must not step on by itself.
    // Children with other keys, among them the attributes, stay.
    for (auto child = templateElement.begin(); child != templateElement.end();) {
        child = child->first == "option" ? templateElement.erase(child) : std::next(child);
    }
    for (const auto& option : options) {
        ptree& added = templateElement.add_child("option", ptree(option->getLabel()));
        setTemplateAttribute(added, "value", option->getValue());
        if (option->isDisabled()) {
            setTemplateAttribute(added, "disabled", "true");
        }
    }
    // With no option or just one there is nothing to choose. The attribute is set before state
    // takes over the template's attributes, so that state sees it too.
    if (options.size() < 2) {
        setTemplateAttribute(templateElement, "disabled", "1");
    }
    state.takeTemplateAttributes(templateElement);
}

void HTMLObjectSelect::render(ResponseChunk& chunk, ResponseChunkList& chunks) {
    if (paths.empty()) {
        return;
    }
    if (chunk.depth != 0) {
        // The enclosing fragment replaced the control in the browser: send its whole state.
        changed = true;
        state.markChanged();
    }
    std::ostream& out = chunks.addChunk().stream;
    // The JSON carries the selection inside the options, while options that stand in the template
    // need just the selected text. If the path has no text yet, nothing is sent for it and the
    // flag is cleared all the same.
    if (changed) {
        changed = false;
        if (jsonOptions) {
            writeUpdateFragment(out, id, "selectoptions", optionJson());
        } else {
            if (const std::optional<std::string> selection = values.text(pathSubscription(), boundPath())) {
                writeUpdateFragmentText(out, id, "selectselection", *selection);
            }
        }
    }
    state.renderIfChanged(out);
}

void HTMLObjectSelect::markChanged() {
    state.markChanged();
    changed = true;
    HTMLObjectBase::markChanged();
}

std::string HTMLObjectSelect::optionJson() {
    // A missing value counts as empty text and so selects an option whose value is empty. For
    // "2,5" the set holds "2" and "5", and both options are marked.
    const std::vector<std::string> parts =
        splitValues(values.text(pathSubscription(), boundPath()).value_or(std::string()));
    const std::set<std::string> selected(parts.begin(), parts.end());
    std::string json = "{\"options\":[";
    for (std::size_t i = 0; i < options.size(); ++i) {
        HTMLObjectSelectOptionBase& option = *options[i];
        const std::string value = option.getValue();
        // This also updates the option object itself, and storeSelection() later relies on that
        // flag.
        option.setSelected(selected.count(value) != 0);
        if (i != 0) {
            json += ',';
        }
        // Each option is an object of its own in the array, which keeps their order, for example
        // {"2":{"label":"Low","selected":1}}.
        json += "{\"" + escapeOptionText(value) + "\":{\"label\":\"" + escapeOptionText(option.getLabel()) +
                "\",\"selected\":" + (option.isSelected() ? "1" : "0");
        if (option.isDisabled()) {
            json += ",\"disabled\":true";
        }
        json += "}}";
    }
    // An instrument's value that none of the options stands for (another program's) shows as "Other", not
    // as the first option, which the browser would show.
    if (const std::string value = parts.size() == 1 ? parts.front() : std::string();
        !multiple && !value.empty() && showsInstrumentValue() && !findOption(value)) {
        json += std::string(options.empty() ? "" : ",") + "{\"" + escapeOptionText(value) +
                "\":{\"label\":\"Other\",\"selected\":1,\"disabled\":true}}";
    }
    json += "]}\n";
    return json;
}

bool HTMLObjectSelect::showsInstrumentValue() const {
    return !options.empty() && !isLocalPath(boundPath()) && !isModulePath(boundPath());
}

void HTMLObjectSelect::setOptions(SelectOptionList newOptions, bool reselect) {
    // The old options stay alive in previous until the method returns, so they outlast the writes
    // to the path below.
    SelectOptionList previous = std::exchange(options, std::move(newOptions));
    if (paths.empty()) {
        return;
    }
    if (!reselect) {
        storeSelection();
        return;
    }
    const std::string current = pathSubscription().getString(boundPath());
    // With options 1 and 3, the value "1,7,3" becomes "1,3". A single select on a "/local/" path
    // with value "7" and options 1 and 2 keeps nothing and falls back to "0", which is written
    // even if no option has that value. An empty option list leaves the path alone.
    std::vector<std::string> kept = splitValues(current);
    std::erase_if(kept, [this](const std::string& part) { return !findOption(part); });
    if (kept.empty()) {
        // An instrument's value that the options lack is another program's: it stays.
        if (options.empty() || multiple || showsInstrumentValue()) {
            return;
        }
        kept.push_back("0");
    }
    const std::string joined = boost::algorithm::join(kept, ",");
    // An unchanged value is not written again.
    if (joined != current) {
        pathSubscription().set(boundPath(), joined);
    }
}

void HTMLObjectSelect::storeSelection() {
    if (paths.empty()) {
        return;
    }
    // The values are joined in option order, whatever order the path held them in before.
    std::vector<std::string> selected;
    for (const auto& option : options) {
        if (option->isSelected()) {
            selected.push_back(option->getValue());
        }
    }
    if (!selected.empty()) {
        pathSubscription().set(boundPath(), boost::algorithm::join(selected, ","));
    }
}

std::shared_ptr<HTMLObjectSelectOptionBase> HTMLObjectSelect::findOption(const std::string& value) const {
    // If two options share a value, the first one is returned.
    const auto found = std::find_if(options.begin(), options.end(),
                                    [&value](const auto& option) { return option->getValue() == value; });
    return found == options.end() ? nullptr : *found;
}

}  // namespace kelvor
