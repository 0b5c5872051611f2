#pragma once

namespace kelvor {

// A figure on a page: the page saves and loads its settings (its own `Serializable` branch, one "figure"
// under the page's "figures"). The figures live in a higher layer; a page knows them by this mark only.
class PageFigure {
public:
    virtual ~PageFigure() = default;
};

}  // namespace kelvor
