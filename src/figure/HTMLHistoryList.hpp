#pragma once

#include "ui/HTMLObjectBase.hpp"

#include <cstdint>
#include <deque>
#include <memory>
#include <string>
#include <vector>

namespace kelvor {

class LocalCallbackProxy;
class LocalParameterInt;
class ModuleRun;
struct qoWaveProperty;

namespace detail {

// The list of a module figure's finished results (sweeps, recordings): one row per result with its name,
// colour and a switch that shows or hides its wave. It keeps the module's wave properties in step with
// what the user chooses, follows the module's history (new results, its length, its clearing) and sends
// the browser only the rows that came, changed or went. Inert until its figure attaches it. Every member
// is used under the session's lock.
class HTMLHistoryList : public HTMLObjectBase {
public:
    struct HistoryItem {
        std::string elementId;
        uint64_t id = 0;
        std::string name;
        bool selected = false;
        uint32_t color = 0;
        bool active = true;
    };
    using ItemPtr = std::shared_ptr<HistoryItem>;

    static constexpr uint32_t kDefaultColor = 0xCD7F7F7F;

    // Whether the newest entry of the module's history is a finished result when it arrives (a recorded
    // trigger) or the result still being measured while the module runs (a sweep): that one becomes a row
    // when the module has finished it.
    enum class NewestEntry { finished, measuredWhileRunning };

    HTMLHistoryList(std::string elementId, std::string format, std::string parentElementId,
                    const PageServices& pageServices);
    ~HTMLHistoryList() override;

    // Paths are complete. Writes the module's history length (100) through the length path.
    void attach(std::shared_ptr<ModuleRun> module, std::string historyPath, const std::string& listPath,
                const std::string& clearPath, const std::string& lengthPath, NewestEntry newestEntry);
    // A plot that draws the history: marked changed when rows are switched or recoloured.
    void addPlot(const std::shared_ptr<HTMLObjectBase>& plot);
    // The newest selected row, or none.
    ItemPtr getSelectedItem() const;
    void clearHistory();

    void render(ResponseChunk& chunk, ResponseChunkList& chunks) override;
    void save(boost::property_tree::ptree& tree) override;
    void load(const boost::property_tree::ptree& tree, int32_t version) override;

    // Rows, newest first.
    const std::deque<ItemPtr>& getItems() const { return items; }
    int64_t getHistoryLength() const { return historyLength; }

    // "#1A2B3C" to 0xFF1A2B3C; 0xFF000000 for a text that is no colour.
    static uint32_t parseColor(const std::string& text);
    // "#%06X" of the low 24 bits.
    static std::string formatColor(uint32_t color);

    // Change callbacks of the attached paths: the module's history, the page's action record, the module's
    // clearing and history length.
    void onChangeHistory(const std::string& path);
    void onChangeHistoryList(const std::string& path);
    void onChangeClearHistory(const std::string& path);
    void onChangeHistoryLength(const std::string& path);

private:

    std::string makeElementId();
    // The record in the module's history that stands for the row's result, or null.
    qoWaveProperty* findWaveProperty(const HistoryItem& item) const;
    // Drops the oldest rows beyond the length; with send they are switched off in the module too.
    bool trimHistory(bool send);
    void sendActiveStates(const std::deque<ItemPtr>& queue);
    void sendColors(const std::deque<ItemPtr>& queue);
    void sendName(const HistoryItem& item);
    void sendProperties(const std::vector<qoWaveProperty>& properties);
    void markPlotsChanged();
    void queueChange(const ItemPtr& item);
    ItemPtr findByElementId(const std::string& elementId) const;
    void writeItems(std::ostream& out, const std::deque<ItemPtr>& queue, const char* type) const;
    void writeDeletions(std::ostream& out) const;

    std::shared_ptr<ModuleRun> accessor;
    std::deque<ItemPtr> items;
    std::deque<ItemPtr> newItems;
    std::deque<ItemPtr> deletedItems;
    std::deque<ItemPtr> changedItems;
    uint32_t serial = 0;
    uint32_t nameIndex = 0;
    std::shared_ptr<LocalCallbackProxy> historyProxy;
    std::shared_ptr<LocalParameterInt> historyLengthParam;
    std::shared_ptr<LocalCallbackProxy> listProxy;
    std::shared_ptr<LocalCallbackProxy> clearProxy;
    std::vector<std::weak_ptr<HTMLObjectBase>> plots;
    std::string historyPath;
    std::string listPath;
    bool fullRefresh = false;
    int64_t historyLength = 100;
    NewestEntry newestEntry_ = NewestEntry::finished;
};

// Makes the page's "HTMLHistoryList" elements history lists; once per process.
void registerHistoryListClass();

}  // namespace detail
}  // namespace kelvor
