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

// The choices of one select control in display order; built anew for every call, owned by the caller.
using SelectOptionList = std::vector<std::shared_ptr<HTMLObjectSelectOptionBase>>;

}  // namespace kelvor
