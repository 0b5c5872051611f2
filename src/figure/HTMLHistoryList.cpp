/*
 * Keeps the rows of finished results in step between a module's history node, the page's action
 * record and the browser. A history change turns the records past the newest known row into new
 * rows, trims the oldest and sends names and colours back to the module. A user's action arrives
 * as JSON, changes the rows first and then the matching wave properties. Additions, changes and
 * deletions wait in separate queues, which the render step writes out and empties. The rows are
 * newest first with descending element ids, an order that trimming, lookup and the arrival logic
 * all rely on.
 */
#include "figure/HTMLHistoryList.hpp"

#include "base/BoundedMarkup.hpp"
#include "base/Exception.hpp"
#include "base/Logging.hpp"
#include "base/XmlEscape.hpp"
#include "client/QOAPIException.hpp"
#include "figure/HistoryListLimits.hpp"
#include "model/HTMLPathSubscription.hpp"
#include "model/LocalParameters.hpp"
#include "model/ModuleRun.hpp"
#include "node/Data.hpp"
#include "node/NodeTree.hpp"
#include "node/Samples.hpp"
#include "ui/DataBlock.hpp"
#include "ui/HTMLElementClasses.hpp"
#include "ui/ResponseChunk.hpp"

#include <boost/algorithm/string/case_conv.hpp>
#include <boost/date_time/posix_time/posix_time.hpp>
#include <boost/property_tree/ptree.hpp>

#include <algorithm>
#include <cstdio>
#include <mutex>
#include <set>
#include <sstream>

namespace kelvor::detail {
namespace {

// Bit of a wave's status that says whether it is drawn; the other status bits are left as they
// are.
constexpr uint32_t kShownBit = 1;

std::string formatTimeOfDay() {
    const std::string text =
        boost::posix_time::to_simple_string(boost::posix_time::microsec_clock::local_time().time_of_day());
    // Four fraction digits are enough to tell two results apart.
    return text.size() > 2 ? text.substr(0, text.size() - 2) : text;
}

// "0" or "1" as the browser writes them, with leading zeros, a "+", or a "-" before a 0.
bool parseBooleanText(const std::string& text) {
    // Examples: "001" and "+1" give true, "-0" and "000" give false, while "", "+", "-1" and "10"
    // raise.
    std::size_t pos = 0;
    const bool negative = !text.empty() && text[0] == '-';
    if (!text.empty() && (text[0] == '+' || negative)) {
        pos = 1;
    }
    const std::size_t firstDigit = pos;
    while (pos < text.size() && text[pos] == '0') {
        ++pos;
    }
    // At least one zero must have been read, so an empty text or a lone sign does not count as
    // false.
    if (pos == text.size() && pos > firstDigit) {
        return false;
    }
    if (!negative && pos + 1 == text.size() && text[pos] == '1') {
        return true;
    }
    BOOST_THROW_EXCEPTION(QOAPIException("bad lexical cast: source type value could not be interpreted as target"));
}

// Null stands for three cases alike: no module attached, no "/history" node yet, or a node that
// holds another type of data. A non-null result therefore also proves that the module pointer is
// set.
qoData<qoWaveProperty>* historyNode(ModuleRun* module) {
    if (module == nullptr) {
        return nullptr;
    }
    DAQNodeTree& tree = module->getNodeTree();
    const auto found = tree.find("/history");
    if (found == tree.end() || !found->second) {
        return nullptr;
    }
    return dynamic_cast<qoData<qoWaveProperty>*>(found->second.get());
}

// One decoded user action. The row ids are a set, so a repeated id is handled once and membership
// tests stay cheap while the whole list is walked.
struct HistoryAction {
    std::string action;
    std::string value;
    std::set<std::string> rows;
};

HistoryAction parseAction(const std::string& text) {
    // The length is checked before parsing, so an oversized text costs no parsing work.
    if (text.size() > historyListLimits::kMaxActionBytes) {
        BOOST_THROW_EXCEPTION(QOAPIException("History list action too long."));
    }
    boost::property_tree::ptree tree;
    readBoundedJson(text, "the history list action", tree, historyListLimits::kActionBounds);
    // A missing key becomes an empty string; an empty action name matches no branch of the caller
    // and changes nothing.
    HistoryAction parsed{tree.get<std::string>("action", ""), tree.get<std::string>("value", ""), {}};
    if (const auto rows = tree.get_child_optional("rows")) {
        for (const auto& row : *rows) {
            parsed.rows.insert(row.second.data());
        }
    }
    return parsed;
}

}  // namespace

HTMLHistoryList::HTMLHistoryList(std::string elementId, std::string /*format*/, std::string parentElementId,
                                 const PageServices& pageServices)
    : HTMLObjectBase(std::move(elementId), "string", std::move(parentElementId), pageServices) {}

HTMLHistoryList::~HTMLHistoryList() = default;

void HTMLHistoryList::attach(std::shared_ptr<ModuleRun> module, std::string history,
                             const std::string& list, const std::string& clearPath, const std::string& lengthPath,
                             NewestEntry newestEntry) {
    // The module and the paths are stored before the callbacks are registered, because the
    // callbacks read them.
    accessor = std::move(module);
    newestEntry_ = newestEntry;
    historyPath = std::move(history);
    listPath = list;
    // Each proxy is kept in a member slot, and its path is bound to one of the change callbacks.
    const auto proxyFor = [this](std::shared_ptr<LocalCallbackProxy>& slot, const std::string& path,
                                 void (HTMLHistoryList::*member)(const std::string&)) {
        slot = std::make_shared<LocalCallbackProxy>(page());
        registerLocalParameter(std::static_pointer_cast<LocalParameterBase>(slot), path, bindMember(*this, member));
    };
    proxyFor(historyProxy, historyPath, &HTMLHistoryList::onChangeHistory);
    proxyFor(listProxy, list, &HTMLHistoryList::onChangeHistoryList);
    proxyFor(clearProxy, clearPath, &HTMLHistoryList::onChangeClearHistory);
    createLocalParameter(historyLengthParam, lengthPath, int64_t{0}, &HTMLHistoryList::onChangeHistoryLength);
    historyLengthParam->set(historyListLimits::kMaxRows);
}

// Plots are held weakly: the list does not keep them alive, and one that is gone is skipped when
// plots are marked.
void HTMLHistoryList::addPlot(const std::shared_ptr<HTMLObjectBase>& plot) {
    plots.push_back(plot);
}

HTMLHistoryList::ItemPtr HTMLHistoryList::getSelectedItem() const {
    const auto found = std::find_if(items.begin(), items.end(), [](const ItemPtr& item) { return item->selected; });
    return found == items.end() ? nullptr : *found;
}

void HTMLHistoryList::clearHistory() {
    onChangeClearHistory("");
}

std::string HTMLHistoryList::makeElementId() {
    char serialText[16];
    // The zero padding makes text order equal to creation order: "000009" sorts before "000010",
    // whereas "9" would sort after "10". The binary search by element id depends on this. The
    // serial is not reset when the list is cleared, so a new row does not take the id of a deleted
    // one.
    std::snprintf(serialText, sizeof serialText, "%06u", serial++);
    return getParentId() + "-" + serialText;
}

// Searches from the newest chunk back and compares the last record of each, which is the one that
// stands for the result. The pointer leads into the module's own history, so a write through it
// changes that record in place; it must not be kept beyond the current step.
qoWaveProperty* HTMLHistoryList::findWaveProperty(const HistoryItem& item) const {
    if (qoData<qoWaveProperty>* history = historyNode(accessor.get())) {
        for (auto chunk = history->chunks.rbegin(); chunk != history->chunks.rend(); ++chunk) {
            if (!(*chunk)->data.empty() && (*chunk)->data.back().id == item.id) {
                return &(*chunk)->data.back();
            }
        }
    }
    QO_LOG(logging::debug) << "Wave property with id = " << item.id << " not found in module accessor lookup";
    return nullptr;
}

// Collects the unseen chunks from newest to oldest, then creates their rows from oldest to newest,
// so that pushing each to the front leaves the newest first. For example, with P as the previous
// newest row and B, then C, arriving while nothing is measured, the rows become C, B, P. The
// module is sent C without a colour, then B, then P with its row colour if its record differed.
void HTMLHistoryList::onChangeHistory(const std::string& /*path*/) {
    qoData<qoWaveProperty>* history = historyNode(accessor.get());
    if (history == nullptr) {
        markChanged();
        return;
    }
    // Taken before any row is added: it marks where the search stops and which record may need its
    // row colour back.
    const ItemPtr previousNewest = items.empty() ? nullptr : items.front();
    // The result being measured has no row yet; the plot draws it in the wave's own colour.
    const bool measuring = newestEntry_ == NewestEntry::measuredWhileRunning && !accessor->finished();
    std::vector<qoDataChunk<qoWaveProperty>*> arrived;
    for (auto chunk = history->chunks.rbegin(); chunk != history->chunks.rend(); ++chunk) {
        if ((*chunk)->data.empty()) {
            QO_LOG(logging::warning) << "Data chunk of 'history' is empty.";
            continue;
        }
        // This chunk and the older ones were handled by an earlier call.
        if (previousNewest && (*chunk)->data.back().id == previousNewest->id) {
            break;
        }
        // Skips just the last chunk, the one still being measured; it is picked up by a later call
        // once the module has finished.
        if (measuring && arrived.empty() && chunk == history->chunks.rbegin()) {
            continue;
        }
        arrived.push_back(chunk->get());
    }
    std::vector<qoWaveProperty> outgoing;
    for (auto chunk = arrived.rbegin(); chunk != arrived.rend(); ++chunk) {
        qoWaveProperty& wave = (*chunk)->data.back();
        // The stop above fails when the previous newest result is no longer in the module's
        // history. The walk then reaches old chunks, and this test keeps them from getting a
        // second row.
        const bool known = std::any_of(items.begin(), items.end(), [&](const ItemPtr& item) { return item->id == wave.id; });
        if (known) {
            continue;
        }
        if (nameIndex >= historyListLimits::kNameNumbers) {
            nameIndex = 0;
        }
        char name[16];
        // Gives names such as "007 " followed by the time of day; the number starts again at 0
        // when it reaches its limit.
        std::snprintf(name, sizeof name, "%03u ", nameIndex++);
        auto item = std::make_shared<HistoryItem>();
        item->elementId = makeElementId();
        item->id = wave.id;
        item->name = name + formatTimeOfDay();
        item->color = kDefaultColor;
        item->active = (wave.status & kShownBit) != 0;
        items.push_front(item);
        newItems.push_front(item);
        // The record in the history is updated before it is copied, so the module's node and the
        // properties sent agree.
        wave.color = item->color;
        wave.name = item->name;
        outgoing.push_back(wave);
    }
    // Without sending: the dropped rows go to the deletion queue, but their waves are not switched
    // off in the module here.
    trimHistory(false);
    // The previous newest record may still have colour 0 from the time it was drawn in the wave's
    // own colour. Once a newer row has replaced it, or a new measurement is running, it gets its
    // row colour. It is inserted at the front because outgoing is still ordered oldest first.
    if (previousNewest && (items.empty() || items.front() != previousNewest || measuring)) {
        qoWaveProperty* wave = findWaveProperty(*previousNewest);
        if (wave != nullptr && wave->color != previousNewest->color) {
            wave->color = previousNewest->color;
            outgoing.insert(outgoing.begin(), *wave);
        }
    }
    if (!items.empty() && !measuring) {
        // The newest result goes to the module without a colour: its plot draws it in the wave's own.
        const ItemPtr& newest = items.front();
        if (!outgoing.empty()) {
            if (qoWaveProperty* wave = findWaveProperty(*newest)) {
                wave->color = 0;
                // Before the reversal the last entry is the newest result, so its copy with the
                // default colour is replaced by the colourless one.
                outgoing.back() = *wave;
            }
        }
        // The row shows the default colour while the module's record holds 0. This difference is
        // what lets a later call notice that the record must be recoloured.
        newest->color = kDefaultColor;
    }
    std::reverse(outgoing.begin(), outgoing.end());
    sendProperties(outgoing);
    markChanged();
}

// Returns whether rows were dropped. With five rows and a length of 3, the last two move to the
// deletion queue.
bool HTMLHistoryList::trimHistory(bool send) {
    // The sign is tested before the cast, since a negative length would turn into a huge unsigned
    // number.
    if (historyLength < 0 || items.size() <= static_cast<std::size_t>(historyLength)) {
        return false;
    }
    for (auto item = items.begin() + historyLength; item != items.end(); ++item) {
        deletedItems.push_back(*item);
    }
    items.erase(items.begin() + historyLength, items.end());
    // A row that came and went between two renders must not be announced to the browser as new.
    std::erase_if(newItems, [this](const ItemPtr& item) {
        return std::find(items.begin(), items.end(), item) == items.end();
    });
    if (send) {
        // The queue may also hold rows dropped earlier and not rendered yet; they are switched off
        // along with the new ones.
        for (const ItemPtr& item : deletedItems) {
            item->active = false;
        }
        sendActiveStates(deletedItems);
        markPlotsChanged();
    }
    return true;
}

void HTMLHistoryList::onChangeHistoryLength(const std::string& /*path*/) {
    // The limit applies to the list's own copy; the parameter keeps the value that was set.
    historyLength = std::min(historyLengthParam->get(), historyListLimits::kMaxRows);
    if (trimHistory(true)) {
        markChanged();
    }
}

void HTMLHistoryList::onChangeClearHistory(const std::string& /*path*/) {
    // Appended, not assigned, because deletions from before may still wait for the next render.
    deletedItems.insert(deletedItems.end(), items.begin(), items.end());
    items.clear();
    newItems.clear();
    // Names count from 000 again, while the element id serial runs on.
    nameIndex = 0;
    markChanged();
}

void HTMLHistoryList::sendProperties(const std::vector<qoWaveProperty>& properties) {
    if (accessor) {
        accessor->setWaveProperties(historyPath, properties);
    }
}

void HTMLHistoryList::sendActiveStates(const std::deque<ItemPtr>& queue) {
    // Without a history node each lookup would fail and log an error per row, so the call ends
    // here.
    if (historyNode(accessor.get()) == nullptr) {
        return;
    }
    std::vector<qoWaveProperty> outgoing;
    for (const ItemPtr& item : queue) {
        if (qoWaveProperty* wave = findWaveProperty(*item)) {
            // Sets or clears the shown bit alone, in the module's record itself, then queues a
            // copy of the record.
            wave->status = item->active ? (wave->status | kShownBit) : (wave->status & ~kShownBit);
            outgoing.push_back(*wave);
        } else {
            QO_LOG(logging::error) << "Wave property with id = " << item->id << " not found in module accessor lookup";
        }
    }
    sendProperties(outgoing);
}

void HTMLHistoryList::sendColors(const std::deque<ItemPtr>& queue) {
    if (historyNode(accessor.get()) == nullptr) {
        return;
    }
    std::vector<qoWaveProperty> outgoing;
    for (const ItemPtr& item : queue) {
        if (qoWaveProperty* wave = findWaveProperty(*item)) {
            wave->color = item->color;
            outgoing.push_back(*wave);
        } else {
            QO_LOG(logging::error) << "Wave property with id = " << item->id << " not found in module accessor lookup";
        }
    }
    sendProperties(outgoing);
}

// A result no longer in the history is skipped; the row keeps its new name all the same.
void HTMLHistoryList::sendName(const HistoryItem& item) {
    if (qoWaveProperty* wave = findWaveProperty(item)) {
        wave->name = item.name;
        sendProperties({*wave});
    }
}

void HTMLHistoryList::markPlotsChanged() {
    for (const auto& weak : plots) {
        if (const auto plot = weak.lock()) {
            plot->markChanged();
        }
    }
}

// The item is queued even right after the queue was emptied; the pending full refresh writes the
// current state of all rows and then clears the queue.
void HTMLHistoryList::queueChange(const ItemPtr& item) {
    // Past the cap the whole list goes out anyway: the queue need not grow with the user's clicks.
    if (changedItems.size() >= historyListLimits::kMaxQueuedChanges) {
        fullRefresh = true;
        changedItems.clear();
    }
    changedItems.push_back(item);
}

HTMLHistoryList::ItemPtr HTMLHistoryList::findByElementId(const std::string& elementId) const {
    // Element ids descend from front to back.
    const auto found = std::lower_bound(items.begin(), items.end(), elementId,
                                        [](const ItemPtr& item, const std::string& wanted) { return item->elementId > wanted; });
    // The search gives the first id not greater than the wanted one, so equality must be checked;
    // an id whose row has been deleted gives null.
    return found != items.end() && (*found)->elementId == elementId ? *found : nullptr;
}

// Applies one user action to the rows, the module and the plots. An unknown action name changes no
// row.
void HTMLHistoryList::onChangeHistoryList(const std::string& /*path*/) {
    const std::string text = page().paths.getString(listPath);
    if (text.empty()) {
        return;
    }
    const HistoryAction action = parseAction(text);
    bool changed = false;
    if (action.action == "activateRow" || action.action == "selectRow") {
        // Read before the loop, so a bad value raises before a row has been touched.
        const bool value = parseBooleanText(action.value);
        const bool activate = action.action == "activateRow";
        std::deque<ItemPtr> switched;
        for (const ItemPtr& item : items) {
            const bool listed = action.rows.contains(item->elementId);
            if (!activate) {
                // With value 1 the listed rows become the selection and the others lose theirs;
                // with 0 it is the reverse. Selecting alone does not mark the list changed.
                item->selected = listed ? value : !value;
                continue;
            }
            // The listed rows are the complete set to show: with value 1 a row that is not listed
            // is hidden, and with 0 all rows are hidden. Rows already in the wanted state are not
            // sent.
            const bool shown = listed && value;
            if (item->active != shown) {
                item->active = shown;
                switched.push_back(item);
                queueChange(item);
                changed = true;
            }
        }
        if (!switched.empty()) {
            sendActiveStates(switched);
            markPlotsChanged();
        }
    } else if (action.action == "changeColor") {
        const uint32_t color = parseColor(action.value);
        std::deque<ItemPtr> recoloured;
        for (const std::string& row : action.rows) {
            if (const ItemPtr item = findByElementId(row); item && item->color != color) {
                item->color = color;
                recoloured.push_back(item);
                queueChange(item);
                changed = true;
            }
        }
        sendColors(recoloured);
        markPlotsChanged();
    } else if (action.action == "changeName") {
        // Cut to a maximum number of bytes before the comparison, so sending the same overlong
        // name again counts as no change.
        const std::string name = action.value.substr(0, historyListLimits::kMaxNameBytes);
        for (const std::string& row : action.rows) {
            if (const ItemPtr item = findByElementId(row); item && item->name != name) {
                item->name = name;
                queueChange(item);
                sendName(*item);
                changed = true;
            }
        }
    }
    if (changed || fullRefresh) {
        markChanged();
    }
}

uint32_t HTMLHistoryList::parseColor(const std::string& text) {
    std::string hex = boost::algorithm::to_lower_copy(text);
    if (const std::size_t hash = hex.find('#'); hash != std::string::npos) {
        // The "0x" prefix is accepted by a base 16 conversion, so "#1A2B3C" becomes "0x1a2b3c" and
        // then 0x1A2B3C.
        hex.replace(hash, 1, "0x");
    }
    uint32_t value = 0;
    try {
        std::size_t used = 0;
        const unsigned long parsed = std::stoul(hex, &used, 16);
        value = static_cast<uint32_t>(parsed);
    } catch (const std::exception&) {
        // A text with no leading hex number, such as "red", or one too large for the conversion
        // ends up as opaque black.
        value = 0;
    }
    // The top byte is forced to FF, so a colour picked by the user is fully opaque, unlike the
    // default colour with its CD.
    return value | 0xFF000000U;
}

std::string HTMLHistoryList::formatColor(uint32_t color) {
    char text[16];
    // The top byte is dropped: the default 0xCD7F7F7F is written as "#7F7F7F".
    std::snprintf(text, sizeof text, "#%06X", color & 0xFFFFFFU);
    return text;
}

// Writes one data block with a table row per item; the type tells the browser whether to add,
// replace or fill the list. The controls of a row take its element id plus "tg", "sn" or "cp". An
// empty queue writes no block.
void HTMLHistoryList::writeItems(std::ostream& out, const std::deque<ItemPtr>& queue, const char* type) const {
    if (queue.empty()) {
        return;
    }
    out << "<data childid=\"" << getId() << "\" type=\"" << type << "\">\n<html xmlns=\""
        << DataBlock::kXhtmlNamespace << "\">\n";
    for (const ItemPtr& item : queue) {
        const std::string colour = formatColor(item->color);
        out << "<tr class=\"selectable hlist_row " << (item->active ? "row-active" : "") << "\" aria-selected=\""
            << (item->selected ? "true" : "false") << "\" id=\"" << item->elementId << "\">\n"
            << "<td><a class=\"icon-toggle btn hlist_act\" tabindex=\"0\" id=\"" << item->elementId
            << "tg\" data-qochecked=\"" << (item->active ? "true" : "false") << "\"></a></td>\n"
            << "<td><input class=\"hlist_signame histlist w100p\" type=\"text\" id=\"" << item->elementId
            << "sn\" value=\"" << escapeXmlAttribute(item->name)
            << "\" data-qoclass=\"input_string\" readonly=\"readonly\" /></td>\n"
            << "<td><input class=\"hlist_cpicker histlist hex\" id=\"" << item->elementId
            << "cp\" name=\"color\" type=\"text\" readonly=\"readonly\" data-qoclass=\"input_string\" "
               "style=\"background-color:"
            << colour << "\" value=\"" << colour << "\" /></td>\n</tr>\n";
    }
    out << "</html>\n</data>\n";
}

void HTMLHistoryList::writeDeletions(std::ostream& out) const {
    out << "<data childid=\"" << getId() << "\" type=\"deletehistoryitems\">{\"deletedHistoryItems\": [ ";
    for (std::size_t k = 0; k < deletedItems.size(); ++k) {
        out << (k == 0 ? "" : ",") << '"' << deletedItems[k]->elementId << '"';
    }
    out << " ] }\n</data>\n";
}

void HTMLHistoryList::render(ResponseChunk& chunk, ResponseChunkList& chunks) {
    if (getPaths().empty()) {
        return;
    }
    std::ostream& out = chunks.addChunk().stream;
    // A full write covers whatever the new and changed queues hold, so both are emptied without
    // being written.
    if (fullRefresh || chunk.depth > 0) {
        fullRefresh = false;
        writeItems(out, items, "historyitems");
        newItems.clear();
        changedItems.clear();
        return;
    }
    // A row that came and was then changed is in both queues, so the new rows go out before the
    // replacements. Deletions go last, after a possible replacement of the same row.
    writeItems(out, newItems, "newhistoryitems");
    newItems.clear();
    writeItems(out, changedItems, "replacehistoryitems");
    changedItems.clear();
    if (!deletedItems.empty()) {
        writeDeletions(out);
        deletedItems.clear();
    }
}

void HTMLHistoryList::save(boost::property_tree::ptree& tree) {
    // The parameter exists only after attaching; before that there is nothing to save.
    if (historyLengthParam) {
        tree.put("historyLength", historyLengthParam->get());
    }
}

void HTMLHistoryList::load(const boost::property_tree::ptree& tree, int32_t /*version*/) {
    if (historyLengthParam) {
        // A missing key sets the current value again, so the length stays as it was.
        historyLengthParam->set(tree.get<int64_t>("historyLength", historyLengthParam->get()));
    }
}

void registerHistoryListClass() {
    static std::once_flag once;
    // The flag is shared by all callers, so repeated or concurrent calls register the creator
    // once.
    std::call_once(once, [] {
        registerElementCreator("HTMLHistoryList", [](const ElementArguments& a) -> std::shared_ptr<HTMLObjectBase> {
            return std::make_shared<HTMLHistoryList>(a.id, a.format, a.parentId, a.session.page);
        });
    });
}

}  // namespace kelvor::detail
