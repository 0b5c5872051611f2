#pragma once

#include "ui/BoundValueReader.hpp"
#include "ui/HTMLObjectBase.hpp"

namespace kelvor {

// A plain element that sends the values of its paths; a changed value resends them, not its children.
class HTMLObjectDiv : public HTMLObjectBase {
public:
    using HTMLObjectBase::HTMLObjectBase;

    void handleChange(const std::string& /*path*/) override { markSelfChanged(); }
    void render(ResponseChunk& chunk, ResponseChunkList& chunks) override;

private:
    BoundValueReader values{id};
};

}  // namespace kelvor
