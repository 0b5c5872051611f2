#pragma once

#include "ui/HTMLObjectBase.hpp"

#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

namespace kelvor::detail {

// A square icon of a plot's button bars. The plot writes the markup where its bar layout places the
// button; a button whose parameter changed while its plot did not render sends only the value.
class SVGButtonBase : public HTMLObjectBase {
public:
    SVGButtonBase(std::string elementId, std::string format, std::string parentElementId,
                  const PageServices& pageServices, int32_t edge);

    void render(ResponseChunk& chunk, ResponseChunkList& chunks) override;
    virtual void renderAt(std::ostream& out, int32_t x, int32_t y) = 0;
    int32_t getSize() const { return size; }

protected:
    // "light" or "dark".
    std::string themeName() const;
    // The query that makes the browser load icons of this build afresh.
    std::string revision() const;
    std::string iconAddress(const std::string& name) const;
    // The button's square, calling the script on clicks and touches.
    void writeClickArea(std::ostream& out, const std::string& script) const;
    static void writeIcon(std::ostream& out, int32_t size, const std::string& address);

    const int32_t size;
};

// Writes its parameter through a browser script: zoom in, zoom out, auto.
class SVGPushButton : public SVGButtonBase {
public:
    SVGPushButton(std::string elementId, std::string format, std::string parentElementId,
                  const PageServices& pageServices, int32_t edge, std::string iconName,
                  const std::string& parameterPath);
    void renderAt(std::ostream& out, int32_t x, int32_t y) override;

private:
    const std::string name;
};

// One of a few states chosen from a drop-down menu: mapping, scaling, cursor mode.
class SVGMutiStateButton : public SVGButtonBase {
public:
    SVGMutiStateButton(std::string elementId, std::string format, std::string parentElementId,
                       const PageServices& pageServices, int32_t edge, std::vector<int32_t> stateValues,
                       std::string iconName, std::string axisName, const std::string& parameterPath);
    void renderAt(std::ostream& out, int32_t x, int32_t y) override;

    // The namespace of the icon template attribute the browser fills in itself.
    static constexpr const char* kQoNamespace = "http://www.kelvor.org/qo";

private:
    const std::vector<int32_t> states;
    const std::string axis;
    const std::string name;
};

// Acts in the browser alone; the save buttons also offer their download as a drag-out link.
class SVGPushButtonJS : public SVGButtonBase {
public:
    SVGPushButtonJS(std::string elementId, std::string format, std::string parentElementId,
                    const PageServices& pageServices, int32_t edge, std::string buttonName);
    void renderAt(std::ostream& out, int32_t x, int32_t y) override;

private:
    const std::string name;
};

// Keeps a place in a bar and draws nothing.
class SVGDummyButton : public SVGButtonBase {
public:
    using SVGButtonBase::SVGButtonBase;
    void renderAt(std::ostream& /*out*/, int32_t /*x*/, int32_t /*y*/) override {}
};

}  // namespace kelvor::detail
