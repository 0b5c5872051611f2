#pragma once

#include "model/ConfigRule.hpp"
#include "model/HTMLObjectSelectOption.hpp"
#include "model/SessionContext.hpp"
#include "ui/BoundValueReader.hpp"
#include "ui/ControlStateProperties.hpp"
#include "ui/HTMLObjectBase.hpp"

#include <memory>
#include <string>
#include <vector>

namespace kelvor {

// A drop-down list bound to its first path, whose text value is the selected option's value (several
// joined with "," for a multiple select). Options from the rule are written into the template once and
// only the selection is sent; options computed at run time are sent as JSON.
class HTMLObjectSelect : public HTMLObjectBase {
public:
    // The format is ignored: the bound path is read and written as text. Options of the rule's parametric
    // kind are made once, here, for the connected device.
    HTMLObjectSelect(std::string elementId, std::string format, std::string parentElementId,
                     const PageServices& pageServices, const InstrumentServices& instrument,
                     const ConfigRule& rule, const std::vector<std::string>& pathList);

    void handleChange(const std::string& path) override;
    void setReadOnly(bool readOnly) override;
    void setHidden(bool hidden) override;
    bool showCorrection(const std::string& reason) override;
    void processTemplateElement(boost::property_tree::ptree& templateElement) override;
    void render(ResponseChunk& chunk, ResponseChunkList& chunks) override;
    void markChanged() override;

    // Takes the new options over. With reselect, the path keeps the parts of its value that are still
    // offered ("0" for a single select of the page left with none; an instrument's value stays as it is);
    // without, the options' own selection is stored. Marks nothing changed.
    void setOptions(SelectOptionList newOptions, bool reselect);
    // Writes the values of the selected options joined with ","; nothing when none is selected.
    void storeSelection();
    std::shared_ptr<HTMLObjectSelectOptionBase> findOption(const std::string& value) const;
    SelectOptionList getOptions() const { return options; }

private:
    std::string optionJson();
    const std::string& boundPath() const { return paths.front(); }
    // Bound to an instrument node (not "/local/" nor "/module/") and offering options: a value none of
    // them stands for is the instrument's own, never replaced.
    bool showsInstrumentValue() const;

    SelectOptionList options;
    bool jsonOptions;
    bool deviceOptions;
    bool multiple;
    bool changed = true;
    ControlStateProperties state;
    BoundValueReader values{id};
};

// Escapes an option's value or label for the option JSON inside an update fragment: as a JSON string,
// its quotation marks as "&#0034;" (so the fragment's XML parser gives them back), then for XML content.
std::string escapeOptionText(const std::string& text);

}  // namespace kelvor
