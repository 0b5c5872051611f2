/*
 * Shows folders as a tree, a row listing and a text preview, and keeps the page in step with the
 * disk by sending differences. Directory watchers run on another thread, so they just set an
 * atomic flag and notify a thread-sync parameter; the session thread then refreshes the tree, at
 * most once per timer tick for ordinary changes. A refresh that finds a difference sets per-pane
 * flags, and the next render turns these into update fragments, leaving out tree and preview text
 * equal to what was last sent. Construction fills the tree, while init connects parameters before
 * watchers that depend on them.
 */
#include "dialog/HTMLObjectFileManager.hpp"

#include "base/Logging.hpp"
#include "base/WebServerProperties.hpp"
#include "base/XmlEscape.hpp"
#include "model/Device.hpp"
#include "model/SessionContext.hpp"
#include "ui/HTMLElementClasses.hpp"
#include "ui/ResponseChunk.hpp"
#include "ui/TemplateFiles.hpp"
#include "ui/TemplateMarkup.hpp"
#include "ui/UpdateFragment.hpp"

#include <atomic>
#include <mutex>
#include <sstream>
#include <utility>

namespace kelvor {

namespace {

constexpr uint64_t rqFamily = 4;

// The change callback of a root's watcher, on the monitor's thread: it only marks what happened and wakes
// the session, which refreshes on its own thread.
struct DirUpdate {
    // Held weakly, so a watcher that still fires after the element has gone finds nothing to lock
    // and does not keep the parameter alive.
    std::weak_ptr<LocalParameterThreadSync> treeUpdate;
    std::shared_ptr<std::atomic<bool>> mediaChanged;
    std::string mediaFolder;

    void operator()(const std::string& path) const {
        QO_LOG(logging::debug) << "Got a directory change on path " << path;
        // An empty media path means that none is configured, so the flag stays unset. The flag is
        // stored before the notify below, so the session finds it set when it handles that
        // wake-up.
        if (!mediaFolder.empty() && isAtOrBelow(path, mediaFolder)) {
            mediaChanged->store(true);
        }
        if (const auto update = treeUpdate.lock()) {
            update->notify();
        }
    }
};

}  // namespace

HTMLObjectFileManager::HTMLObjectFileManager(std::string elementId, std::string format,
                                             std::string parentElementId, const PageServices& pageServices,
                                             InstrumentServices instrument, SessionWatchers sessionWatchers,
                                             const ConfigRule& configRule)
    : HTMLObjectBase(elementId, std::move(format), std::move(parentElementId), pageServices),
      instrument_(instrument),
      sessionWatchers_(sessionWatchers),
      rule(configRule),
      fileTree(elementId, configRule.rfmConfig, instrument.device.isFamily(rqFamily)),
      layout(configRule.rfmConfig.layoutType),
      mediaChanged(std::make_shared<std::atomic<bool>>(false)) {
    // Loads the configured roots before the initial levels are opened, since opening and selecting
    // work on nodes the tree already knows.
    fileTree.rebuild(configRule.rfmConfig.roots, false);
    fileTree.openInitialLevels();
}

HTMLObjectFileManager::~HTMLObjectFileManager() = default;

void HTMLObjectFileManager::init() {
    treeUpdate = std::make_shared<LocalParameterThreadSync>(page());
    addLocalParameter(treeUpdate, "/local/" + getId() + "/treeupdate", &HTMLObjectFileManager::onTreeUpdate);
    downloadFailed = std::make_shared<LocalParameterThreadSync>(page());
    addLocalParameter(downloadFailed, "/local/" + getId() + "/downloadfailed", &HTMLObjectFileManager::onDownloadFailed);
    downloadFailure = std::make_shared<DownloadFailure>(downloadFailed);
    createLocalParameter(msgTitle, "/local/msgdialog/title", std::string());
    createLocalParameter(msgText, "/local/msgdialog/text", std::string());
    createLocalParameter(oneSecond, "/local/timers/onesecond", false, &HTMLObjectFileManager::onOneSecond);
    // The timer writes true again at each tick. Without this setting a write of an equal value
    // would not count as a change, and the ticks after the first would be missed. The mounted
    // parameter below needs it for the same reason: onTreeUpdate sets it to true each time.
    pathSubscription().setAlwaysNotify("/local/timers/onesecond", true);
    createLocalParameter(mediaMounted, "/local/" + getId() + "/mediamounted", false,
                         &HTMLObjectFileManager::onMediaMounted);
    pathSubscription().setAlwaysNotify("/local/" + getId() + "/mediamounted", true);
    if (!sessionWatchers_.dirMonitor) {
        return;
    }
    // Built after treeUpdate exists, because each watcher gets a copy of this callback and with it
    // the weak pointer and the shared flag.
    const DirUpdate update{treeUpdate, mediaChanged, page().settings.server.mediaPath};
    for (const std::string& root : fileTree.roots().roots()) {
        std::error_code error;
        // The overload with an error code does not throw: a root that cannot be examined counts as
        // absent, gets no watcher here, and the loop goes on with the others.
        if (!std::filesystem::exists(root, error)) {
            QO_LOG(logging::warning) << "Directory " << root << " not found.";
            continue;
        }
        watchers.push_back(sessionWatchers_.dirMonitor->watch(root, update, true));
    }
}

std::string HTMLObjectFileManager::templateText(const std::string& name,
                                                const TemplateVariables& variables) const {
    return loadTemplateText(page().settings.server, page().texts, instrument_.device, name, variables);
}

// The column widths must match the cells that follow. Layout 0 has the tree alone in the
// full-width column, layout 1 a fixed tree and a full-width list, layout 2 a fixed tree and list
// with the preview taking the rest.
void HTMLObjectFileManager::processTemplateElement(boost::property_tree::ptree& templateElement) {
    const RfmConfig& config = rule.rfmConfig;
    std::ostringstream table;
    table << "<table class=\"w100p h100p\"><colgroup>";
    if (layout >= 1) {
        table << "<col style=\"width:" << config.treeWidth << "px;\"/>";
    }
    if (layout == 2) {
        table << "<col style=\"width:" << config.listWidth << "px;\"/>";
    }
    table << "<col class=\"w100p\"/></colgroup><tbody><tr>";
    const TemplateVariables variables{{"id", getId()}};
    table << templateText("rfm_tree.html", variables);
    if (layout >= 1) {
        table << templateText("rfm_tree_list.html", variables);
    }
    if (layout == 2) {
        table << templateText("rfm_preview.html", variables);
    }
    table << "</tr></tbody></table>";
    appendMarkup(templateElement, table.str());
}

void HTMLObjectFileManager::onResize(int32_t oldWidth, int32_t oldHeight) {
    const bool heightChange = oldHeight != height;
    HTMLObjectBase::onResize(oldWidth, oldHeight);
    if (heightChange) {
        heightChanged = true;
        previewChanged = true;
        markSelfChanged();
    }
    if (oldWidth != width && rule.rfmConfig.layoutType == 2) {
        // The preview needs some width beyond the two fixed columns. With a tree of 300 and a list
        // of 400 the limit is 700: a width of 700 drops to layout 1, and 701 brings back layout 2.
        // Elements configured with another layout type never switch.
        const int64_t limit = rule.rfmConfig.treeWidth + rule.rfmConfig.listWidth;
        if (layout == 2 && width <= limit) {
            layout = 1;
        } else if (layout != 2 && width > limit) {
            layout = 2;
        }
    }
}

void HTMLObjectFileManager::render(ResponseChunk& /*chunk*/, ResponseChunkList& chunks) {
    std::ostream& out = chunks.addChunk().stream;
    // Taken once per render: the panes sent now go out whole, and later renders compare with what
    // was sent.
    const bool whole = std::exchange(panesShownAnew, false);
    if (treeChanged) {
        treeChanged = false;
        std::ostringstream json;
        writeTree(json, fileTree);
        if (whole || json.view() != shownTree) {
            shownTree = std::move(json).str();
            writeUpdateFragment(out, getId() + "jstree", "jstree", shownTree);
        }
    }
    // With layout 0 the head and body flags stay set, so their changes are not lost if these panes
    // are drawn later.
    if (layout == 1 || layout == 2) {
        if (headChanged) {
            headChanged = false;
            std::ostringstream head;
            writeFolderViewHead(head, getId(), order);
            writeUpdateFragment(out, getId() + "folderviewhead", "replace", head.view());
        }
        if (bodyChanged) {
            bodyChanged = false;
            std::vector<FolderViewRow> rows;
            for (const RfmNode& node : folderViewNodes(fileTree, order)) {
                rows.push_back({folderViewRowId(node), folderViewRow(node)});
            }
            // Another order moves every row: the whole body is shorter than the moves.
            const std::string shownAs = folderViewFolder(fileTree) + '\n' + std::to_string(order.column) +
                                        order.direction;
            // The sort order is part of the folder key. Going from column 1 to column 2 in the
            // same folder changes the key, so the row writer sees another folder and sends the
            // whole body.
            folderView.write(out, folderViewBodyId(getId()), shownAs, std::move(rows), whole);
        }
    }
    if (layout == 2 && previewChanged) {
        previewChanged = false;
        std::ostringstream preview;
        writePreview(preview, fileTree, heightChanged);
        if (whole || heightChanged || preview.view() != shownPreview) {
            shownPreview = std::move(preview).str();
            writeUpdateFragment(out, getId() + "filepreview", "string", shownPreview);
        }
        // Cleared only where the preview is written, so a height change seen in another layout
        // waits until then.
        heightChanged = false;
    }
}

// For a page that holds nothing of the panes: besides marking them changed, it makes the next
// render ignore the remembered texts.
void HTMLObjectFileManager::markChanged() {
    panesShownAnew = true;
    markRefreshed();
}

void HTMLObjectFileManager::markRefreshed() {
    treeChanged = true;
    headChanged = true;
    bodyChanged = true;
    previewChanged = true;
    markSelfChanged();
}

void HTMLObjectFileManager::showMessage(const std::string& title, const std::string& text) {
    // Texts name files as they are: "&lt;b&gt;.txt" is shown so, not as "<b>.txt".
    msgTitle->set(escapeXhtmlText(title));
    msgText->set(escapeXhtmlText(text));
}

void HTMLObjectFileManager::addToMessage(const std::string& title, const std::string& text) {
    std::string shown = msgText->get();
    if (!shown.empty()) {
        shown += "\n";
    }
    msgTitle->set(escapeXhtmlText(title));
    // Only the new text is escaped. Escaping the joined text would turn a stored "&amp;" into
    // "&amp;amp;".
    msgText->set(shown + escapeXhtmlText(text));
}

// The path is ignored: the tree rereads its roots and open folders whatever triggered the call.
void HTMLObjectFileManager::refreshTree(const std::string& /*path*/) {
    if (fileTree.refresh()) {
        markRefreshed();
    }
}

void HTMLObjectFileManager::onTreeUpdate(const std::string& path) {
    // Taken before the once-per-tick check, so a media change is passed on even when the refresh
    // itself has to wait.
    if (mediaChanged->exchange(false)) {
        mediaMounted->set(true);
    }
    if (refreshedThisSecond) {
        refreshPending = true;
        return;
    }
    refreshedThisSecond = true;
    refreshTree(path);
}

void HTMLObjectFileManager::onMediaMounted(const std::string& path) {
    if (!mediaMounted->get()) {
        return;
    }
    if (fileTree.hasVisibleChildren(page().settings.server.mediaPath)) {
        QO_LOG(logging::debug) << "Media is mounted.";
        // Refreshes on each of the next two ticks, whether or not further changes are reported. A
        // dismount instead cancels such refreshes and updates the tree at once, without regard to
        // the tick limit.
        mediaUpdates = 2;
    } else {
        QO_LOG(logging::debug) << "Media is dismounted.";
        mediaUpdates = 0;
        refreshTree(path);
    }
}

void HTMLObjectFileManager::onOneSecond(const std::string& path) {
    // The timer writes true at every tick; the path's first value is no tick.
    if (!oneSecond->get()) {
        return;
    }
    // A tick allows one new refresh. Of three changes within a second the first refreshes at once
    // and the other two only set refreshPending; the next tick serves both with one refresh and
    // uses up its own allowance, so a change after it waits again. A quiet tick leaves the
    // allowance free for the next change.
    refreshedThisSecond = false;
    if (mediaUpdates != 0) {
        QO_LOG(logging::status) << "Media triggered tree update #" << mediaUpdates;
        --mediaUpdates;
    } else if (!refreshPending) {
        return;
    }
    refreshPending = false;
    refreshedThisSecond = true;
    refreshTree(path);
}

void registerFileManagerClass() {
    static std::once_flag once;
    // Repeated calls, also from several threads, register the creator once.
    std::call_once(once, [] {
        detail::registerElementCreator(
            "HTMLObjectFileManager",
            [](const detail::ElementArguments& a) -> std::shared_ptr<HTMLObjectBase> {
                return std::make_shared<HTMLObjectFileManager>(a.id, a.format, a.parentId, a.session.page,
                                                               a.session.instrument, a.session.watchers,
                                                               a.rule);
            });
    });
}

}  // namespace kelvor
