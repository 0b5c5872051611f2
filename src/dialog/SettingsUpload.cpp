#include "dialog/SettingsUpload.hpp"

#include "base/Logging.hpp"
#include "base/UploadedFile.hpp"

#include <boost/property_tree/ptree.hpp>
#include <boost/property_tree/xml_parser.hpp>

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <sstream>

namespace kelvor {
namespace {

bool endsWith(const std::string& text, const std::string& end) {
    return text.size() >= end.size() && text.compare(text.size() - end.size(), end.size(), end) == 0;
}

// One file name component: no separator, NUL or control character, not "." or "..".
bool isPlainName(const std::string& name) {
    if (name.empty() || name == "." || name == "..") {
        return false;
    }
    return std::none_of(name.begin(), name.end(), [](char c) {
        const auto byte = static_cast<unsigned char>(c);
        return c == '/' || c == '\\' || byte < 0x20 || byte == 0x7f;
    });
}

bool isSettingsXml(const std::vector<unsigned char>& body) {
    try {
        std::istringstream in(std::string(body.begin(), body.end()));
        boost::property_tree::ptree tree;
        boost::property_tree::read_xml(in, tree);
        return tree.size() == 1 && (tree.count("settings") == 1 || tree.count("deviceSettings") == 1 ||
                                    tree.count("uiSettings") == 1);
    } catch (const std::exception&) {
        return false;
    }
}

void refuse(std::ostream& answer, const std::string& reason) {
    QO_LOG(logging::error) << reason;
    answer << reason << "\n";
}

// Creates the file only when no file of that name exists; -1 with errno otherwise.
int createExclusively(const std::filesystem::path& path) {
    return ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
}

bool writeAll(int fd, const std::vector<unsigned char>& body) {
    std::size_t written = 0;
    while (written < body.size()) {
        const ssize_t n = ::write(fd, body.data() + written, body.size() - written);
        if (n < 0) {
            if (errno == EINTR) {
                continue;
            }
            return false;
        }
        written += static_cast<std::size_t>(n);
    }
    return true;
}

}  // namespace

bool isSettingsFile(const UploadedFile& upload) {
    return !upload.content.empty() && upload.content_type == "text/xml" && endsWith(upload.file_name, ".xml");
}

bool isSoftwareUpdate(const UploadedFile& upload) {
    const std::string& type = upload.content_type;
    return !upload.content.empty() &&
           (type == "application/x-tar" || type == "application/tar" || type == "application/octet-stream") &&
           endsWith(upload.file_name, ".tar");
}

std::optional<std::string> storeUploadedSettings(const std::string& folder, const UploadedFile& upload,
                                                 std::ostream& answer) {
    const std::string& name = upload.file_name;
    QO_LOG(logging::status) << "Saving uploaded settings file " << name;
    answer << "Saving uploaded settings file " << name << "\n";
    if (!isPlainName(name) || !endsWith(name, ".xml")) {
        refuse(answer, "The settings file name is not a plain file name ending in .xml.");
        return std::nullopt;
    }
    if (!isSettingsXml(upload.content)) {
        refuse(answer, "The uploaded file is not a settings file.");
        return std::nullopt;
    }
    std::error_code error;
    std::filesystem::create_directories(folder, error);
    const std::string stem = name.substr(0, name.size() - 4);
    std::string stored = name;
    int fd = createExclusively(std::filesystem::path(folder) / stored);
    for (int number = 1; fd < 0 && errno == EEXIST; ++number) {
        stored = stem + "_" + std::to_string(number) + ".xml";
        fd = createExclusively(std::filesystem::path(folder) / stored);
    }
    if (fd < 0) {
        refuse(answer, "Could not save the settings file " + name + ": " + std::strerror(errno));
        return std::nullopt;
    }
    const bool written = writeAll(fd, upload.content);
    const bool closed = ::close(fd) == 0;
    if (!written || !closed) {
        std::filesystem::remove(std::filesystem::path(folder) / stored, error);
        refuse(answer, "Could not save the settings file " + name + ".");
        return std::nullopt;
    }
    if (stored != name) {
        QO_LOG(logging::status) << "User settings file '" << name << "' already exists. Saving as '" << stored
                                << "'";
        answer << "User settings file '" << name << "' already exists. Saving as '" << stored << "'\n";
    }
    return stored;
}

}  // namespace kelvor
