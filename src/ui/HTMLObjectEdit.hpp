#pragma once

#include "model/SessionContext.hpp"
#include "ui/BoundValueReader.hpp"
#include "ui/ControlStateProperties.hpp"
#include "ui/HTMLObjectBase.hpp"

#include <memory>
#include <string>

namespace kelvor::impl {

// A plain input field of a page: the browser writes the user's input with set commands to the paths;
// the control sends the value of each path, and its read-only and hidden states, whenever they change.
class HTMLObjectEditBase : public HTMLObjectBase {
public:
    HTMLObjectEditBase(std::string elementId, std::string format, std::string parentElementId,
                       const PageServices& pageServices);

    void handleChange(const std::string& path) override;
    void setReadOnly(bool readOnly) override;
    void setHidden(bool hidden) override;
    bool showCorrection(const std::string& reason) override;
    // The presence of readonly or hidden counts, whatever their value.
    void processTemplateElement(boost::property_tree::ptree& templateElement) override;
    void render(ResponseChunk& chunk, ResponseChunkList& chunks) final;
    void markChanged() override;

protected:
    // Writes the value fragment of every path that has a value.
    virtual void writeValues(std::ostream& out) = 0;
    // A number of a field with one path goes with the text the field shows of it ("shown" fragment):
    // SI prefix and unit, as formatQuantity writes them, so that the page holds no formatting rules.
    void writeValue(std::ostream& out, std::size_t pathIndex, const std::string& text) const;
    // The unit shown after the field's number; empty for a plain number.
    virtual std::string shownUnit() const { return {}; }

private:
    bool valueChanged = true;
    // The template's "data-qoprecision" of "readout": six significant digits in every unit (a bandwidth or
    // a plot's range is read; only a frequency that sets an oscillator keeps the digits it resolves).
    bool readoutDigits = false;
    ControlStateProperties state;
};

// An instrument node path: the value is the newest one polled into the session's node tree.
class HTMLObjectEdit final : public HTMLObjectEditBase {
public:
    HTMLObjectEdit(std::string elementId, std::string format, std::string parentElementId,
                   const PageServices& pageServices, InstrumentServices instrument);

    // A node whose signal rules give it a unit shows its number with SI prefix and that unit; one whose
    // rules give none shows the template's "data-qounit" (an aux output's value is always in volts). A unit
    // that follows the instrument's settings (a PID setpoint in the unit of its input) is asked for again
    // at each unit change, unless the template names the node's unit; only a new unit redraws the value,
    // and nothing is written to the instrument.
    void processTemplateElement(boost::property_tree::ptree& templateElement) override;
    void onChangeUnit(const std::string& path);

private:
    // A path whose node has not arrived yet is skipped; its value follows with the node.
    void writeValues(std::ostream& out) override;
    std::string shownUnit() const override { return unit_; }
    std::string settingsUnit() const;

    const InstrumentServices instrument_;
    std::string unit_;
    std::shared_ptr<LocalCallbackProxy> unitFollower;
};

// A "/module/" or "/local/" path: the value is the path subscription's text.
// A template attribute "data-qounitpath" names a "/local/" string path that holds the unit of the value,
// for a field whose unit follows a setting (a filter shown as time constant or as bandwidth); a
// "data-qounit" gives a unit that never changes (a spectrum's frequencies). A new unit redraws the value.
class HTMLObjectEditModule final : public HTMLObjectEditBase {
public:
    using HTMLObjectEditBase::HTMLObjectEditBase;

    void processTemplateElement(boost::property_tree::ptree& templateElement) override;

private:
    void writeValues(std::ostream& out) override;
    std::string shownUnit() const override;

    BoundValueReader values{id};
    std::string unitPath_;
    std::string fixedUnit_;
    std::shared_ptr<LocalCallbackProxy> unitFollower;
};

}  // namespace kelvor::impl
