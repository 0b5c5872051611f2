#pragma once

#include "dialog/DirMonitor.hpp"
#include "dialog/DownloadFailure.hpp"
#include "dialog/FileManagerFormats.hpp"
#include "dialog/FileTree.hpp"
#include "dialog/FolderViewRows.hpp"
#include "model/ConfigRule.hpp"
#include "ui/HTMLObjectBase.hpp"

#include <atomic>
#include <cstdint>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

namespace kelvor {

// The file manager: a folder tree, a folder view and a text preview of the data, settings and media
// folders, with download, upload, rename, delete, new folder, cut, copy and paste. The server keeps the
// whole state; the browser sends commands and gets fragments. Every change on disk stays below the roots
// and leaves read-only folders alone. Used on the session thread only; the directory monitor and the maker
// of a ZIP download reach it through thread-sync parameters.
class HTMLObjectFileManager : public HTMLObjectBase {
public:
    HTMLObjectFileManager(std::string elementId, std::string format, std::string parentElementId,
                          const PageServices& pageServices, InstrumentServices instrument,
                          SessionWatchers sessionWatchers, const ConfigRule& configRule);
    ~HTMLObjectFileManager() override;

    void init() override;
    void processTemplateElement(boost::property_tree::ptree& templateElement) override;
    void onResize(int32_t oldWidth, int32_t oldHeight) override;
    void render(ResponseChunk& chunk, ResponseChunkList& chunks) override;
    void markChanged() override;
    void action(CmdParser& command) override;
    void downloadData(DownloadBody& out, std::string& fileType, std::string& fileName) override;
    UploadOutcome upload(const HTTPUpload& file, const std::string& targetAction, std::ostream& reply) override;

    void refreshTree(const std::string& path = {});
    void deleteSelected();
    void renameSelected(const std::string& name);
    void paste(const std::string& targetId);
    void newFolder();
    void showMessage(const std::string& title, const std::string& text);
    // Appends the text to the message shown, which is escaped already.
    void addToMessage(const std::string& title, const std::string& text);

    const FileTree& tree() const { return fileTree; }
    int32_t currentLayout() const { return layout; }
    const FolderViewCompare& sortOrder() const { return order; }

private:
    // What a refresh found changed goes out at the next render as far as it differs from what the page
    // shows.
    void markRefreshed();
    void onTreeUpdate(const std::string& path);
    void onMediaMounted(const std::string& path);
    void onOneSecond(const std::string& path);
    void onDownloadFailed(const std::string& path);
    void sortFolderView(const std::vector<std::string>& data);
    void refuseSoftwareUpdate();
    // The path may be changed: below a root, not read-only.
    bool mayChange(const std::string& path) const;
    // A folder that may receive new entries; shows the title's message when not.
    bool mayWriteInto(const std::string& folder, const std::string& title);
    std::string zipDownloadName() const;
    std::string zipFolder() const;
    // The template's text, localised for the device.
    std::string templateText(const std::string& name, const TemplateVariables& variables) const;

    const InstrumentServices instrument_;
    const SessionWatchers sessionWatchers_;
    ConfigRule rule;
    FileTree fileTree;
    std::vector<std::string> clipboard;
    bool copyMode = true;
    bool treeChanged = true;
    bool headChanged = true;
    bool bodyChanged = false;
    bool previewChanged = false;
    bool heightChanged = false;
    // The page shows nothing of the panes yet (a first render, or the page was built again): the next
    // render sends them whole.
    bool panesShownAnew = true;
    // What the page shows of the tree and the preview: a refresh that changes neither sends neither.
    std::string shownTree;
    std::string shownPreview;
    FolderViewRows folderView;
    int32_t layout = 0;
    FolderViewCompare order;
    uint64_t mediaUpdates = 0;
    // At most one refresh per tick of the one-second timer: a burst of changes waits for the next tick.
    bool refreshedThisSecond = false;
    bool refreshPending = false;
    std::vector<std::shared_ptr<DirWatcherImplHolder>> watchers;
    // Set by the monitor's thread when the media folder changed; taken on the session thread.
    std::shared_ptr<std::atomic<bool>> mediaChanged;
    std::shared_ptr<LocalParameterThreadSync> treeUpdate;
    // A ZIP download is made after the call that chose it: its failure comes back through these.
    std::shared_ptr<LocalParameterThreadSync> downloadFailed;
    std::shared_ptr<DownloadFailure> downloadFailure;
    std::shared_ptr<LocalParameterString> msgTitle;
    std::shared_ptr<LocalParameterString> msgText;
    std::shared_ptr<LocalParameterBool> oneSecond;
    std::shared_ptr<LocalParameterBool> mediaMounted;
};

// Puts the file manager in the element factory's table.
void registerFileManagerClass();

}  // namespace kelvor
