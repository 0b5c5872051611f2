// The Config tab's list of settings files: the folder's files beside the session's settings file name.
#include "dialog/HTMLTabConfig.hpp"

#include "base/FileName.hpp"
#include "model/HTMLObjectSelectOption.hpp"
#include "ui/HTMLObjectSelect.hpp"

#include <algorithm>

namespace kelvor::detail {
namespace {

constexpr const char* kLastSessionPrefix = "last_session_";
constexpr const char* kDefaultUi = "default_ui";

std::shared_ptr<HTMLObjectSelectOptionBase> settingsOption(const std::string& name, bool selected) {
    return std::make_shared<HTMLObjectSelectOption>(name, name, false, selected);
}

}  // namespace

std::vector<std::string> HTMLTabConfig::listSettingsFiles() const {
    std::vector<std::string> names;
    if (const auto rows = settingsIndex->scan()) {
        for (const SettingsFileRow& row : *rows) {
            names.push_back(row.stem);
        }
    }
    std::sort(names.begin(), names.end());
    return names;
}

// "settings" first, then the folder's files in sorted order, the session's name chosen: the tab may come
// with a layout after the user typed a name (which then joins the list) or cleared it (none is chosen).
void HTMLTabConfig::fillSettingsFileList() {
    if (!settingsFileSelect) {
        return;
    }
    const std::string current = settingsFile->current();
    SelectOptionList options{settingsOption(kDefaultSettings, current == kDefaultSettings)};
    for (const std::string& name : listSettingsFiles()) {
        if (name != kDefaultSettings) {
            options.push_back(settingsOption(name, name == current));
        }
    }
    settingsFileSelect->setOptions(std::move(options), false);
    offerSettingsName(current);
}

void HTMLTabConfig::onSettingsUpdate(const std::string& /*path*/) {
    if (!settingsFileSelect) {
        return;
    }
    std::string remembered;
    for (const auto& option : settingsFileSelect->getOptions()) {
        if (option->isSelected()) {
            remembered = option->getValue();
            break;
        }
    }
    std::vector<std::string> names = listSettingsFiles();
    if (std::find(names.begin(), names.end(), kDefaultSettings) == names.end()) {
        names.push_back(kDefaultSettings);
        std::sort(names.begin(), names.end());
    }
    const bool keep = std::find(names.begin(), names.end(), remembered) != names.end();
    SelectOptionList options;
    for (const std::string& name : names) {
        options.push_back(settingsOption(name, name == (keep ? remembered : kDefaultSettings)));
    }
    settingsFileSelect->setOptions(std::move(options), false);
    settingsFileSelect->markChanged();
}

// The options are marked in place: handing them over again would write the path once more and call this
// again on every pass.
void HTMLTabConfig::onChangeSettingsFileList(const std::string& /*path*/) {
    settingsFile->setIfChanged(settingsFileList->get());
    if (!settingsFileSelect) {
        return;
    }
    bool found = false;
    for (const auto& option : settingsFileSelect->getOptions()) {
        option->setSelected(!found && option->getValue() == settingsFile->get());
        found = found || option->isSelected();
    }
}

// A name typed by the user, or written by a load or save, joins the list at once, selected; a name the
// page root refuses (it names no single file) never does.
void HTMLTabConfig::onChangeSettingsFile(const std::string& /*path*/) {
    offerSettingsName(settingsFile->get());
}

void HTMLTabConfig::offerSettingsName(const std::string& name) {
    if (!settingsFileSelect || name.empty() || !fileNameRefusal(name, ".xml").empty() ||
        settingsFileSelect->findOption(name)) {
        return;
    }
    SelectOptionList options = settingsFileSelect->getOptions();
    for (const auto& option : options) {
        option->setSelected(false);
    }
    options.push_back(settingsOption(name, true));
    std::sort(options.begin(), options.end(),
              [](const auto& a, const auto& b) { return a->getValue() < b->getValue(); });
    settingsFileSelect->setOptions(std::move(options), false);
    settingsFileSelect->markChanged();
}

void HTMLTabConfig::onChangeLoadedSettingsFileName(const std::string& /*path*/) {
    std::string name = loadedSettingsFileName->get();
    if (name.starts_with(kLastSessionPrefix)) {
        name.erase(0, std::string_view(kLastSessionPrefix).size());
    }
    if (name == kDefaultUi) {
        name = kDefaultSettings;
    }
    settingsFile->setIfChanged(name);
}

}  // namespace kelvor::detail
