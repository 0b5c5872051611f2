#pragma once

#include "ui/BoundValueReader.hpp"
#include "ui/HTMLObjectBase.hpp"
#include "ui/HTMLProperty.hpp"

#include <string>

namespace kelvor {

// The page's message dialog: shown while its title or text path holds a text. Its children (the title,
// the text and the answer buttons of the template) show and send the values themselves.
class HTMLMessageDialog : public HTMLObjectBase {
public:
    static constexpr const char* kTitlePath = "/local/msgdialog/title";
    static constexpr const char* kTextPath = "/local/msgdialog/text";

    HTMLMessageDialog(std::string elementId, std::string format, std::string parentElementId,
                      const PageServices& pageServices);

    // Follows the title and the text, whatever paths the template gave it.
    void init() override;
    void handleChange(const std::string& path) override;
    void render(ResponseChunk& chunk, ResponseChunkList& chunks) override;
    void markChanged() override;

private:
    // Starts hidden, as its template element does.
    HTMLPropertyHide hidden;
    BoundValueReader values{id};
};

}  // namespace kelvor
