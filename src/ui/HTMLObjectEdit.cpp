/*
 * Renders the input fields of a page. The base class tracks separately whether the value and the
 * control state must be sent, and the derived classes supply the texts and units, one from the
 * polled instrument nodes and the other from the path subscription. A changed value or unit sets
 * valueChanged and marks the element; render then calls writeValues, which hands each text to
 * writeValue to be written as fragments.
 */
#include "ui/HTMLObjectEdit.hpp"

#include "base/QuantityText.hpp"
#include "model/SessionContext.hpp"
#include "model/Device.hpp"
#include "model/SignalProps.hpp"
#include "model/UnitCalculator.hpp"
#include "node/Node.hpp"
#include "node/NodeTree.hpp"
#include "ui/ConverterToPlainNumeric.hpp"
#include "ui/ResponseChunk.hpp"
#include "ui/TemplateMarkup.hpp"
#include "ui/UpdateFragment.hpp"

#include <boost/property_tree/ptree.hpp>

#include <cstdlib>
#include <sstream>

namespace kelvor::impl {

HTMLObjectEditBase::HTMLObjectEditBase(std::string elementId, std::string format, std::string parentElementId,
                                       const PageServices& pageServices)
    : HTMLObjectBase(std::move(elementId), std::move(format), std::move(parentElementId), pageServices),
      state(id) {}

void HTMLObjectEditBase::handleChange(const std::string& /*path*/) {
    // Kept apart from the control state, so that a render caused only by setReadOnly or setHidden
    // does not send the value again.
    valueChanged = true;
    markSelfChanged();
}

void HTMLObjectEditBase::setReadOnly(bool flag) {
    if (state.setReadOnly(flag)) {
        markSelfChanged();
    }
}

bool HTMLObjectEditBase::showCorrection(const std::string& reason) {
    state.noteCorrection(reason);
    // Marked without a comparison, unlike the read-only and hidden states, so a repeated reason
    // leads to a render too.
    markSelfChanged();
    return true;
}

void HTMLObjectEditBase::setHidden(bool flag) {
    if (state.setHidden(flag)) {
        markSelfChanged();
    }
}

void HTMLObjectEditBase::processTemplateElement(boost::property_tree::ptree& templateElement) {
    if (getTypeName() == "string") {
        setTemplateAttribute(templateElement, "data-qoclass", "input_string");
    }
    state.takeTemplateAttributes(templateElement);
    readoutDigits = getTemplateAttribute(templateElement, "data-qoprecision") == "readout";
}

void HTMLObjectEditBase::render(ResponseChunk& chunk, ResponseChunkList& chunks) {
    if (chunk.depth != 0) {
        // The enclosing element's new markup replaced the field in the browser: send everything again.
        state.markChanged();
        valueChanged = true;
    }
    std::ostream& out = chunks.addChunk().stream;
    if (valueChanged) {
        valueChanged = false;
        writeValues(out);
    }
    state.renderIfChanged(out);
    renderChildren(chunk, chunks);
}

void HTMLObjectEditBase::markChanged() {
    // A full mark has to set both flags itself, as render looks at each of them and not at the
    // element's stamps.
    state.markChanged();
    valueChanged = true;
    HTMLObjectBase::markChanged();
}

void HTMLObjectEditBase::writeValue(std::ostream& out, std::size_t pathIndex, const std::string& text) const {
    std::optional<std::size_t> shownIndex;
    if (paths.size() >= 2) {
        shownIndex = pathIndex;
    }
    writeUpdateFragmentText(out, id, getTypeName(), text, shownIndex);
    // A whole number with a unit (a buffer of 10 s) shows it as a double does; one without is a count.
    const bool withUnit = getTypeName() == "int" && !shownUnit().empty();
    if (shownIndex || (getTypeName() != "double" && !withUnit)) {
        return;
    }
    const char* begin = text.c_str();
    char* end = nullptr;
    const double value = std::strtod(begin, &end);
    // The whole text must be a number: "12.5" gets a shown fragment, while an empty text, where
    // end stays at begin, and "12 abc", where end stops at the space, go out as the plain value
    // only.
    if (end != begin && *end == '\0') {
        const std::string shown = readoutDigits ? formatReadout(value, shownUnit()) : formatQuantity(value, shownUnit());
        writeUpdateFragmentText(out, id, "shown", shown, std::nullopt);
    }
}

HTMLObjectEdit::HTMLObjectEdit(std::string elementId, std::string format, std::string parentElementId,
                               const PageServices& pageServices, InstrumentServices instrument)
    : HTMLObjectEditBase(std::move(elementId), std::move(format), std::move(parentElementId), pageServices),
      instrument_(instrument) {}

void HTMLObjectEdit::processTemplateElement(boost::property_tree::ptree& templateElement) {
    HTMLObjectEditBase::processTemplateElement(templateElement);
    const bool isDouble = getTypeName() == "double";
    // The unit matters only for the shown text, which writeValue adds just for a field with one
    // path and a numeric type.
    if (paths.size() != 1 || (!isDouble && getTypeName() != "int")) {
        return;
    }
    const auto& signalProps = page().rules.signalProps;
    const std::string templateUnit = getTemplateAttribute(templateElement, "data-qounit");
    if (isDouble && signalProps) {
        const PathSignalPair node{paths.front(), ""};
        const auto& units = instrument_.device.getUnitCalculator();
        // A template's unit says what the node itself holds: an aux output's value is a voltage whatever the
        // unit of the signal it carries.
        if (units && units->isRegistered() && templateUnit.empty() &&
            UnitCalculator::followsSettings(signalProps->getProperty(node, "unitCalcSelector"))) {
            unit_ = settingsUnit();
            // The member keeps the proxy alive, since handlers hold their subscribers weakly.
            unitFollower = std::make_shared<LocalCallbackProxy>(page());
            addLocalParameter(unitFollower, "/local/unitchange", &HTMLObjectEdit::onChangeUnit);
        } else {
            unit_ = signalProps->getNodeProps(paths.front()).limit.getUnit();
        }
    }
    // An int skips the signal rules above, so its unit comes from the template or stays empty.
    if (unit_.empty()) {
        unit_ = templateUnit;
    }
}

std::string HTMLObjectEdit::settingsUnit() const {
    // Needs a unit calculator and at least one path. processTemplateElement checks both before it
    // calls this and before it adds the callback that leads here through onChangeUnit.
    return instrument_.device.getUnitCalculator()->getSignalUnit({paths.front(), ""}).toHtml();
}

void HTMLObjectEdit::onChangeUnit(const std::string& path) {
    if (std::string unit = settingsUnit(); unit != unit_) {
        unit_ = std::move(unit);
        handleChange(path);
    }
}

void HTMLObjectEdit::writeValues(std::ostream& out) {
    for (std::size_t i = 0; i < paths.size(); ++i) {
        const auto entry = instrument_.pollTree.find(paths[i]);
        if (entry == instrument_.pollTree.end() || !entry->second) {
            continue;
        }
        // Each path gets its own stream and converter, so that the texts of several nodes do not
        // run together.
        std::ostringstream text;
        ConverterToPlainNumeric converter(text);
        entry->second->accept(converter);
        writeValue(out, i, text.str());
    }
}

void HTMLObjectEditModule::processTemplateElement(boost::property_tree::ptree& templateElement) {
    HTMLObjectEditBase::processTemplateElement(templateElement);
    unitPath_ = getTemplateAttribute(templateElement, "data-qounitpath");
    fixedUnit_ = getTemplateAttribute(templateElement, "data-qounit");
    // A fixed unit takes precedence: with both attributes given, the unit path is not followed and
    // shownUnit does not read it.
    if (!unitPath_.empty() && fixedUnit_.empty()) {
        // The value itself may stay when its unit changes (a sweep's start of 0 from a frequency to a phase).
        unitFollower = std::make_shared<LocalCallbackProxy>(page());
        addLocalParameter(unitFollower, unitPath_, &HTMLObjectEditModule::handleChange);
    }
}

std::string HTMLObjectEditModule::shownUnit() const {
    if (!fixedUnit_.empty()) {
        return fixedUnit_;
    }
    // While the unit path has no callbacks its string is not read. A double is then shown without
    // a unit, and an int gets no shown fragment at all.
    if (unitPath_.empty() || !pathSubscription().hasCallbacks(unitPath_)) {
        return {};
    }
    return pathSubscription().getString(unitPath_);
}

void HTMLObjectEditModule::writeValues(std::ostream& out) {
    for (std::size_t i = 0; i < paths.size(); ++i) {
        // A path without a value is skipped, but the others keep their own position as index, as
        // the browser tells several values of one field apart by it.
        if (const std::optional<std::string> value = values.text(pathSubscription(), paths[i])) {
            writeValue(out, i, *value);
        }
    }
}

}  // namespace kelvor::impl
