/*
 * Turns a list of wave names, folders and star patterns into entries of the wavetable.
 * `registerWaveFiles` resolves the wave folder, lets `WaveListExpansion` replace folders and
 * patterns by the files they match, then checks each file again and registers it by its extension.
 * `insideFolder` is the common gate: it confines both the listing and the registration to the wave
 * folder. Missing files, unlistable folders and too many files become warnings in the caller's
 * list, while a raw file that cannot be opened or is too big raises AWGCompilerException.
 */
#include "awg/WaveFolder.hpp"

#include "awg/AWGCompiler.hpp"
#include "awg/ErrorMessages.hpp"
#include "awg/WaveLimits.hpp"
#include "awg/Wavetable.hpp"

#include <algorithm>
#include <filesystem>
#include <fstream>

namespace kelvor {
namespace {

namespace fs = std::filesystem;

// Patterns are cut and matched on '/' alone, so backslashes must be gone before either happens.
std::string forwardSlashes(std::string path) {
    std::replace(path.begin(), path.end(), '\\', '/');
    return path;
}

// Resolves symlinks and dots; empty when the path does not lie inside the folder.
fs::path insideFolder(const fs::path& path, const fs::path& folder) {
    std::error_code error;
    const fs::path resolved = fs::weakly_canonical(path, error);
    // `folder` must already be canonical. An empty one is refused explicitly, since an empty range
    // would be a prefix of any path.
    if (error || folder.empty()) {
        return {};
    }
    // Whole path components are compared, not characters: "/data/waves2" is not inside
    // "/data/waves". The folder itself counts as inside.
    const auto [folderEnd, pathPos] = std::mismatch(folder.begin(), folder.end(), resolved.begin(), resolved.end());
    return folderEnd == folder.end() ? resolved : fs::path();
}

// The link itself is examined, not its target, so a symlink to a folder gives false; so does a
// path that cannot be queried.
bool isRealFolder(const fs::path& path) {
    std::error_code error;
    return fs::is_directory(fs::symlink_status(path, error));
}

// Counts the extra components: "/w/a/b" lies 2 below "/w". The path must lie inside the folder, or
// the unsigned result would wrap.
std::size_t depthBelow(const fs::path& path, const fs::path& folder) {
    return static_cast<std::size_t>(std::distance(path.begin(), path.end()) -
                                    std::distance(folder.begin(), folder.end()));
}

// Keeps a reference to the caller's message list, which must outlive the object.
class WaveListExpansion {
public:
    WaveListExpansion(const fs::path& folder, std::vector<CompilerMessage>& messages)
        : folder_(folder), messages_(messages) {}

    // One list serves as both queue and result. Plain names stay where they are, even if no such
    // file exists, and a file matched by two patterns appears twice.
    std::vector<std::string> expand(const std::vector<std::string>& names) {
        std::vector<std::string> work(names.begin(), names.end());
        // Entries before `i` hold no pattern; a pattern's matches go to the end, so the order is that of
        // walking the list again from its start after each expansion.
        for (std::size_t i = 0; i < work.size();) {
            std::string& entry = work[i];
            entry = forwardSlashes(entry);
            // A plain folder name is rewritten to list its content and is then expanded in this
            // same pass.
            if (entry.find('*') == std::string::npos && !insideFolder(entry, folder_).empty() && isRealFolder(entry)) {
                entry += "/*";
            }
            if (entry.find('*') == std::string::npos) {
                ++i;
                continue;
            }
            // A copy is needed: `entry` refers into `work`, which the erase and the appended
            // matches change.
            const std::string pattern = entry;
            // `i` stays put, because the next entry has moved into this place.
            work.erase(work.begin() + static_cast<std::ptrdiff_t>(i));
            listMatches(pattern, work);
        }
        return work;
    }

private:
    // The folder to list is what precedes the first star, cut back to its last slash: "w/a/b*.csv"
    // lists "w/a". The full pattern then filters the files found there.
    void listMatches(const std::string& pattern, std::vector<std::string>& work) {
        std::string listed = pattern.substr(0, pattern.find('*'));
        if (const std::size_t cut = listed.rfind('/'); cut != std::string::npos) {
            listed.resize(cut);
        }
        // The resolved path serves for the containment and depth checks; the listing uses
        // `listed`, so results keep the caller's spelling.
        const fs::path folder = insideFolder(listed, folder_);
        std::error_code error;
        fs::directory_iterator items;
        if (!folder.empty() && isRealFolder(listed)) {
            items = fs::directory_iterator(listed, error);
        } else {
            // A folder that is refused is reported with the same warning as one that fails to
            // open.
            error = std::make_error_code(std::errc::no_such_file_or_directory);
        }
        if (error) {
            messages_.push_back({CompilerMessage::warning, 0, formatMessage(84, listed)});
            return;
        }
        // A folder at the depth limit still has its files listed, but its subfolders are not
        // queued. This bounds the expansion.
        const bool searchDeeper = depthBelow(folder, folder_) < WaveLimits::maxFolderDepth;
        for (const fs::directory_entry& item : items) {
            const std::string path = listed + "/" + item.path().filename().string();
            // Links are not followed, so a linked file or folder is neither of the kinds below and
            // is passed over; this also rules out cycles. Entries whose status cannot be read are
            // skipped without a message.
            const fs::file_status status = item.symlink_status(error);
            if (error) {
                continue;
            }
            if (fs::is_directory(status)) {
                if (searchDeeper) {
                    // The subfolder is queued as a pattern of its own, and `expand` reaches it
                    // later in its loop.
                    work.push_back(path + "/*");
                }
            } else if (fs::is_regular_file(status) && matchesWavePattern(pattern, path)) {
                work.push_back(path);
            }
        }
    }

    fs::path folder_;
    std::vector<CompilerMessage>& messages_;
};

// Opening at the end makes `tellg` give the size, which is checked before memory is allocated for
// it.
std::vector<uint16_t> readRawWords(const std::string& path, uint32_t& byteCount) {
    std::ifstream file(path, std::ios::binary | std::ios::ate);
    if (!file) {
        throw AWGCompilerException(formatMessage(205, path));
    }
    const auto bytes = static_cast<uint64_t>(file.tellg());
    if (bytes > WaveLimits::maxRawFileBytes) {
        throw AWGCompilerException(formatMessage(62, "size", path));
    }
    std::string raw(static_cast<std::size_t>(bytes), '\0');
    file.seekg(0);
    file.read(raw.data(), static_cast<std::streamsize>(raw.size()));
    // An odd last byte gets no word, though `byteCount` still includes it.
    std::vector<uint16_t> words(raw.size() / 2);
    for (std::size_t i = 0; i < words.size(); ++i) {
        // Words are stored low byte first: 34 12 (hex) gives 0x1234. The casts to unsigned char
        // keep a byte of 0x80 or more from being sign-extended into the other half.
        words[i] = static_cast<uint16_t>(static_cast<unsigned char>(raw[2 * i]) |
                                         (static_cast<unsigned char>(raw[2 * i + 1]) << 8));
    }
    byteCount = static_cast<uint32_t>(bytes);
    return words;
}

}  // namespace

std::vector<std::string> everyWaveFileOf(const std::string& waveFolder) {
    const std::filesystem::path files = std::filesystem::path(waveFolder) / "*";
    return {files.string(), (files / "*").string()};
}

// A star stands for any run of characters without a slash, also an empty one; everything else must
// match exactly, including case.
bool matchesWavePattern(const std::string& pattern, const std::string& path) {
    // Greedy matching with one back-track point per star: linear in practice, never exponential.
    std::size_t p = 0;
    std::size_t s = 0;
    std::size_t starP = std::string::npos;
    std::size_t starS = 0;
    while (s < path.size()) {
        if (p < pattern.size() && pattern[p] == '*') {
            starP = p++;
            starS = s;
        } else if (p < pattern.size() && pattern[p] == path[s]) {
            ++p;
            ++s;
        } else if (starP != std::string::npos && path[starS] != '/') {
            // On a mismatch the last star takes one more character and matching resumes behind it.
            // For "a*c" and "abcc" the star first takes "b", then "bc", and the final "c" matches.
            p = starP + 1;
            s = ++starS;
        } else {
            return false;
        }
    }
    // The path is used up, so what is left of the pattern may only be stars, each matching
    // nothing.
    while (p < pattern.size() && pattern[p] == '*') {
        ++p;
    }
    return p == pattern.size();
}

void registerWaveFiles(const std::vector<std::string>& names, const std::string& waveFolder, Wavetable& table,
                       std::vector<CompilerMessage>& messages) {
    std::error_code error;
    // Resolved once here, as `insideFolder` needs a canonical folder. If it is empty or cannot be
    // resolved, nothing counts as inside and each name ends in a warning.
    const fs::path folder = waveFolder.empty() ? fs::path() : fs::weakly_canonical(waveFolder, error);
    const std::vector<std::string> files = WaveListExpansion(error ? fs::path() : folder, messages).expand(names);
    std::size_t registered = 0;
    for (const std::string& file : files) {
        // Needed despite the expansion, which lets plain names through unchecked.
        if (insideFolder(file, folder).empty() || !fs::exists(file, error)) {
            messages.push_back({CompilerMessage::warning, 0, formatMessage(205, file)});
            continue;
        }
        const fs::path path(file);
        const std::string extension = path.extension().string();
        const bool text = extension == ".csv" || extension == ".txt";
        const bool raw = extension == ".bin" || extension == ".wave";
        // Other extensions are skipped without a message; the comparison is case-sensitive, so
        // ".CSV" is among them.
        if (!text && !raw) {
            continue;
        }
        // Files of other types do not count. The first file over the limit ends the registration
        // with a warning, and those before it stay in the table.
        if (++registered > WaveLimits::maxWaveFiles) {
            messages.push_back({CompilerMessage::warning, 0, formatMessage(62, "count", waveFolder)});
            return;
        }
        if (text) {
            // The waveform is named after the file without folder and extension, "w/a.csv"
            // becoming "a". Text content is not read here, unlike that of raw files.
            table.addFileWaveform(path.stem().string(), file, Waveform::eFILE);
        } else {
            uint32_t bytes = 0;
            std::vector<uint16_t> words = readRawWords(file, bytes);
            // The total over the whole table is tested before the words are handed over, so a file
            // that would exceed it is not added.
            if (table.storedWords() + words.size() > WaveLimits::maxCompileWords) {
                throw AWGCompilerException(formatMessage(62, "size", file));
            }
            table.addRawWaveform(path.stem().string(), 1, file, bytes, std::move(words));
        }
    }
}

}  // namespace kelvor
