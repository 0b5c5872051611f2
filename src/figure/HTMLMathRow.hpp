#pragma once

#include "model/SessionContext.hpp"
#include "ui/HTMLObjectBase.hpp"

#include <cstdint>
#include <memory>
#include <string>

namespace kelvor {

class HTMLObjectSelect;

namespace impl {
class HTMLObjectEditModule;
}

namespace detail {

// One row of the plot math panel: one math property of one wave of the figure's plot. Its value, unit and
// point cells are child elements bound to the paths the wave publishes the property under; its operation
// select switches the row to another property of the same selector. The panel writes the row's markup,
// its text line and its settings. Every member is used on the session's thread only.
class HTMLMathRow : public HTMLObjectBase {
public:
    // The parent id is the id of the figure whose panel holds the row; the signal path is the wave's
    // signal text.
    HTMLMathRow(std::string rowId, std::string tabId, const PageServices& pageServices,
                InstrumentServices instrument, int32_t selector, uint64_t propertyIndex, std::string signalPath);
    ~HTMLMathRow() override;

    // The parameters, then the controls; the first binding follows in the next update pass.
    void init() override;
    // No markup of its own (the panel writes it); its cells send their own values.
    void render(ResponseChunk& chunk, ResponseChunkList& chunks) override { renderChildren(chunk, chunks); }

    // Re-binds the value and unit cells and the raw texts to the current property, and asks the waves to
    // compute what the rows now listen to.
    void bindProperty();
    // "/local/" + plot id + selector path + signal path + "/" + key; empty, with a warning, for an index
    // beyond the selector's table.
    std::string getPropertyPath() const;
    std::string getSelectorName() const;
    // The row as one line of the panel's text: fields quoted where they need it, ended by CR LF.
    std::string getCsvLine() const;
    // The row's "tr" element; texts escaped for XHTML.
    std::string getRowHtml() const;
    // Leaves every path the row listens to but the unit-change flag and the wave colour.
    void unsubscribeAll();

    // "signal", "operation" and "wave" (the device serial as "${dev}", the figure id as "${tab}").
    void save(boost::property_tree::ptree& tree) override;
    void load(const boost::property_tree::ptree& /*tree*/, int32_t /*version*/) override {}

    int32_t getSelector() const { return selector; }
    uint64_t getPropertyIndex() const { return propertyIndex; }
    const std::string& getSignalPath() const { return signalPath; }

private:
    void buildControls();
    void onChangeRowOpSel(const std::string& path);
    void onChangeUnitChange(const std::string& path);
    // The label of the operation select's option for the property index; empty without one.
    std::string selectedLabel() const;
    std::shared_ptr<impl::HTMLObjectEditModule> addCell(const std::string& suffix, const std::string& format,
                                                        const std::string& boundPath);
    // Moves a parameter or cell from the old property's path to the new one's.
    static void repoint(SubscriberBase& subscriber, const std::string& from, const std::string& to);
    std::string plotId() const { return parentId + "p0"; }

    const InstrumentServices instrument_;
    const int32_t selector;
    uint64_t propertyIndex;
    const std::string signalPath;
    // Where the value and unit cells are bound now; empty before the first binding.
    std::string propertyPath;

    std::shared_ptr<LocalParameterBool> unitChange;
    std::shared_ptr<LocalParameterString> waveColour;
    std::shared_ptr<impl::HTMLObjectEditModule> colourCell;
    std::shared_ptr<impl::HTMLObjectEditModule> valueCell;
    std::shared_ptr<HTMLObjectSelect> operationSelect;
    std::shared_ptr<impl::HTMLObjectEditModule> unitCell;
    std::shared_ptr<impl::HTMLObjectEditModule> pointsCell;
    std::shared_ptr<impl::HTMLObjectEditModule> descriptionCell;
    std::shared_ptr<impl::HTMLObjectEditModule> nodeCell;
    std::shared_ptr<LocalParameterInt> operationSel;
    std::shared_ptr<LocalParameterString> nodeAlias;
    std::shared_ptr<LocalParameterBool> mathUpdate;
    std::shared_ptr<LocalParameterString> delimiter;
    std::shared_ptr<LocalParameterString> rawValue;
    std::shared_ptr<LocalParameterString> rawUnit;
    std::shared_ptr<LocalParameterInt> points;
    std::shared_ptr<LocalParameterString> description;
};

}  // namespace detail
}  // namespace kelvor
