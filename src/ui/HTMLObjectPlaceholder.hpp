#pragma once

#include "ui/HTMLObjectBase.hpp"

namespace kelvor {

// Stands for an element class that is not built yet: it replaces its template markup with a plain box
// that names the class, so that every template loads and the page shows where the element will be.
class HTMLObjectPlaceholder : public HTMLObjectBase {
public:
    HTMLObjectPlaceholder(std::string elementId, std::string format, std::string parentElementId,
                          const PageServices& pageServices, std::string className);

    // Nothing it shows depends on its paths.
    void handleChange(const std::string& /*path*/) override {}
    void render(ResponseChunk& chunk, ResponseChunkList& chunks) override;

    const std::string& getClassName() const { return className_; }

private:
    std::string className_;
};

}  // namespace kelvor
