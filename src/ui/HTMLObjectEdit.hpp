#pragma once

#include "model/SessionContext.hpp"
#include "ui/BoundValueReader.hpp"
#include "ui/ControlStateProperties.hpp"
#include "ui/HTMLObjectBase.hpp"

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
    // The presence of readonly or hidden counts, whatever their value.
    void processTemplateElement(boost::property_tree::ptree& templateElement) override;
    void render(ResponseChunk& chunk, ResponseChunkList& chunks) final;
    void markChanged() override;

protected:
    // Writes the value fragment of every path that has a value.
    virtual void writeValues(std::ostream& out) = 0;
    void writeValue(std::ostream& out, std::size_t pathIndex, const std::string& text) const;

private:
    bool valueChanged = true;
    ControlStateProperties state;
};

// An instrument node path: the value is the newest one polled into the session's node tree.
class HTMLObjectEdit final : public HTMLObjectEditBase {
public:
    HTMLObjectEdit(std::string elementId, std::string format, std::string parentElementId,
                   const PageServices& pageServices, InstrumentServices instrument);

    // A node whose signal rules give it a unit tells the page that unit (data-qounit), so that the page
    // shows the number with its SI prefix and unit.
    void processTemplateElement(boost::property_tree::ptree& templateElement) override;

private:
    // A path whose node has not arrived yet is skipped; its value follows with the node.
    void writeValues(std::ostream& out) override;

    const InstrumentServices instrument_;
};

// A "/module/" or "/local/" path: the value is the path subscription's text.
class HTMLObjectEditModule final : public HTMLObjectEditBase {
public:
    using HTMLObjectEditBase::HTMLObjectEditBase;

private:
    void writeValues(std::ostream& out) override;

    BoundValueReader values{id};
};

}  // namespace kelvor::impl
