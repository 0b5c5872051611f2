#pragma once

#include <memory>
#include <string>
#include <vector>

namespace kelvor {

// One choice of a select control.
class HTMLObjectSelectOptionBase {
public:
    virtual ~HTMLObjectSelectOptionBase() = default;
    virtual std::string getValue() const = 0;
    virtual void setLabel(const std::string& label) = 0;
    virtual std::string getLabel() const = 0;
    virtual bool isDisabled() const = 0;
    virtual bool isSelected() const = 0;
    virtual void setSelected(bool selected) = 0;
};

class HTMLObjectSelectOption : public HTMLObjectSelectOptionBase {
public:
    HTMLObjectSelectOption(std::string value, std::string label, bool disabled, bool selected)
        : value_(std::move(value)), label_(std::move(label)), disabled_(disabled), selected_(selected) {}

    std::string getValue() const override { return value_; }
    void setLabel(const std::string& label) override { label_ = label; }
    std::string getLabel() const override { return label_; }
    bool isDisabled() const override { return disabled_; }
    bool isSelected() const override { return selected_; }
    void setSelected(bool selected) override { selected_ = selected; }

private:
    std::string value_;
    std::string label_;
    bool disabled_;
    bool selected_;
};

// An entry of the device presets select. It keeps its value and label apart from the base's; a new label
// replaces its own, so that a relabelled preset shows the new text.
class PresetSelectOption : public HTMLObjectSelectOption {
public:
    PresetSelectOption(std::string value, std::string label, bool disabled, bool selected)
        : HTMLObjectSelectOption(value, label, disabled, selected),
          presetValue_(std::move(value)),
          presetLabel_(std::move(label)) {}

    std::string getValue() const override { return presetValue_; }
    void setLabel(const std::string& label) override { presetLabel_ = label; }
    std::string getLabel() const override { return presetLabel_; }

private:
    std::string presetValue_;
    std::string presetLabel_;
};

// The choices of one select control in display order; built anew for every call, owned by the caller.
using SelectOptionList = std::vector<std::shared_ptr<HTMLObjectSelectOptionBase>>;

}  // namespace kelvor
