/*
 * Saves repeated conversion of wave files by keeping the converted words on disk, addressed by a
 * digest of the source bytes. A caller computes the key, tries lookup, and on a miss converts the
 * file and hands the words to store. The index in memory ties keys to data files; the constructor
 * fills it from disk and saveIndex writes it back, so entries stored after the last saveIndex are
 * not found by a later parser. The index text is written and read by a matching pair of functions
 * that must change together.
 */
#include "awg/WaveParseCache.hpp"

#include "awg/HexWords.hpp"

#include <boost/uuid/detail/sha1.hpp>

#include <cerrno>
#include <charconv>
#include <chrono>
#include <fstream>
#include <iostream>
#include <sstream>

namespace kelvor {
namespace {

namespace fs = std::filesystem;

constexpr const char* archiveSignature = "serialization::archive";
// Written to new indexes and also the highest version accepted; lower ones are read too.
constexpr uint32_t archiveVersion = 14;
// A SHA-1 digest has 160 bits, which makes five 32-bit words. An index with any other key length
// is refused.
constexpr std::size_t keyWords = 5;

int64_t systemSeconds() {
    return std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch())
        .count();
}

// The length in front lets a path contain blanks: "a b" is written as " 3 a b".
void putString(std::ostringstream& out, const std::string& text) {
    out << ' ' << text.size() << ' ' << text;
}

// Reads the tokens of an archive text: numbers, and strings written as length, blank, characters.
class ArchiveReader {
public:
    // Only a reference is kept, so the text must outlive the reader.
    explicit ArchiveReader(const std::string& text) : text_(text) {}

    template <typename Number>
    bool number(Number& value) {
        skipBlanks();
        const char* begin = text_.data() + pos_;
        // A value too large for its type, or a minus sign before an unsigned one, is an error
        // here, so damaged numbers are refused and not wrapped.
        const auto [end, error] = std::from_chars(begin, text_.data() + text_.size(), value);
        if (error != std::errc() || end == begin) {
            return false;
        }
        pos_ += static_cast<std::size_t>(end - begin);
        return true;
    }
    bool expect(uint32_t wanted) {
        uint32_t value = 0;
        return number(value) && value == wanted;
    }
    bool string(std::string& value) {
        std::size_t length = 0;
        // The position is tested first so that the subtraction cannot wrap. A length that runs
        // past the end of the text is refused before anything is copied.
        if (!number(length) || pos_ >= text_.size() || text_[pos_] != ' ' || length > text_.size() - pos_ - 1) {
            return false;
        }
        value = text_.substr(pos_ + 1, length);
        // In "3 a b 7" the length leaves the position at 1, the string is "a b", and reading goes
        // on at 5.
        pos_ += 1 + length;
        return true;
    }

private:
    void skipBlanks() {
        while (pos_ < text_.size() && (text_[pos_] == ' ' || text_[pos_] == '\n')) {
            ++pos_;
        }
    }

    const std::string& text_;
    std::size_t pos_ = 0;
};

}  // namespace

CachedParser::CachedParser(bool useCache, const std::string& directory, TimeSource now)
    : useCache_(useCache), cacheFolder_(directory), now_(now ? std::move(now) : TimeSource(systemSeconds)) {
    if (!useCache_) {
        return;
    }
    cacheFolder_ = fs::path(directory) / ".cache";
    if (fs::exists(cacheFolder_)) {
        indexFile_ = cacheFolder_ / "index";
        if (fs::exists(indexFile_)) {
            loadIndex();
        }
        return;
    }
    std::error_code error;
    // Only the last folder level is created, so the given directory must exist already. On failure
    // the cache is switched off and compiling goes on without it.
    if (fs::create_directory(cacheFolder_, error)) {
        indexFile_ = cacheFolder_ / "index";
    } else {
        std::cout << "couldn't create cache dir\n";
        useCache_ = false;
    }
}

CachedParser::Key CachedParser::computeKey(const std::string& path) const {
    if (!useCache_) {
        return {};
    }
    boost::uuids::detail::sha1 sha;
    std::ifstream file(path, std::ios::binary);
    char block[1024];
    while (file) {
        file.read(block, sizeof block);
        // The last read usually fails for being short yet still delivers bytes, so the count is
        // hashed before the stream is tested again: 2500 bytes go in as 1024, 1024 and 452.
        sha.process_bytes(block, static_cast<std::size_t>(file.gcount()));
    }
    boost::uuids::detail::sha1::digest_type digest;
    sha.get_digest(digest);
    return Key(std::begin(digest), std::end(digest));
}

// The path plays no part: files with the same bytes share one entry wherever they lie. An empty
// result means a miss, so a conversion that gave no words is never served from here.
std::vector<uint16_t> CachedParser::lookup(const std::string&, const Key& key) {
    if (!useCache_) {
        return {};
    }
    const auto found = index_.find(key);
    if (found == index_.end()) {
        return {};
    }
    // The time is renewed as soon as the key is found, even if the data file then turns out
    // unusable.
    found->second.lastUse = now_();
    // Opening at the end makes tellg return the file's size.
    std::ifstream file(found->second.cacheFile, std::ios::binary | std::ios::ate);
    if (!file) {
        return {};
    }
    const auto bytes = static_cast<std::size_t>(file.tellg());
    if (bytes == 0 || bytes != found->second.size) {
        // A data file cut short by a failed write is a miss, not a shorter waveform.
        return {};
    }
    std::vector<uint16_t> words(bytes / 2);
    file.seekg(0);
    std::vector<char> raw(words.size() * 2);
    if (!file.read(raw.data(), static_cast<std::streamsize>(raw.size()))) {
        return {};
    }
    for (std::size_t i = 0; i < words.size(); ++i) {
        // The low byte comes first, as store writes it, whatever the byte order of the host: bytes
        // 34 12 in hex give 0x1234.
        words[i] = static_cast<uint16_t>(static_cast<unsigned char>(raw[2 * i]) |
                                         (static_cast<unsigned char>(raw[2 * i + 1]) << 8));
    }
    return words;
}

void CachedParser::store(const std::vector<uint16_t>& words, const std::string& path, const Key& key) {
    if (!useCache_) {
        return;
    }
    const fs::path dataFile = cacheFolder_ / ("csv" + hexWords(key.data(), key.size()) + ".wave");
    std::string raw;
    raw.reserve(words.size() * 2);
    for (const uint16_t word : words) {
        raw.push_back(static_cast<char>(word & 0xFF));
        raw.push_back(static_cast<char>(word >> 8));
    }
    std::ofstream file(dataFile, std::ios::binary | std::ios::trunc);
    file.write(raw.data(), static_cast<std::streamsize>(raw.size()));
    // Closing flushes the buffered bytes, so a full disk may show up only here; the stream has to
    // be tested after it.
    file.close();
    // An entry whose data did not reach the disk whole would hand out a shortened waveform later.
    if (!file) {
        return;
    }
    // Storing the same key again replaces both the entry and the data file, whose name comes from
    // the key.
    index_[key] = CacheEntry{path, dataFile.string(), static_cast<uint32_t>(raw.size()), now_()};
}

std::string CachedParser::indexText(const std::map<Key, CacheEntry>& index) {
    std::ostringstream out;
    // An empty index gives "22 serialization::archive 14 0 0 0 0" and a line end.
    out << std::char_traits<char>::length(archiveSignature) << ' ' << archiveSignature << ' ' << archiveVersion
        << " 0 0 " << index.size() << " 0";
    bool first = true;
    for (const auto& [key, entry] : index) {
        // The first entry alone carries two extra pairs of zeros, one before the key and one after
        // its words. parseIndexText expects them in the same places.
        if (first) {
            out << " 0 0";
        }
        out << ' ' << key.size() << " 0";
        for (const uint32_t word : key) {
            out << ' ' << word;
        }
        if (first) {
            out << " 0 0";
        }
        first = false;
        putString(out, entry.sourceFile);
        putString(out, entry.cacheFile);
        out << ' ' << entry.size << ' ' << entry.lastUse;
    }
    out << '\n';
    return out.str();
}

bool CachedParser::parseIndexText(const std::string& text, std::map<Key, CacheEntry>& index) {
    // On failure the map may hold the entries read so far, so the caller must discard it, as
    // loadIndex does through clear.
    index.clear();
    ArchiveReader reader(text);
    std::string signature;
    uint32_t version = 0;
    std::size_t count = 0;
    if (!reader.string(signature) || signature != archiveSignature || !reader.number(version) ||
        version > archiveVersion || !reader.expect(0) || !reader.expect(0) || !reader.number(count) ||
        !reader.expect(0)) {
        return false;
    }
    // The count is not used to reserve memory; a count that is too high just fails at the first
    // missing token.
    for (std::size_t i = 0; i < count; ++i) {
        if (i == 0 && (!reader.expect(0) || !reader.expect(0))) {
            return false;
        }
        Key key(keyWords);
        if (!reader.expect(keyWords) || !reader.expect(0)) {
            return false;
        }
        for (uint32_t& word : key) {
            if (!reader.number(word)) {
                return false;
            }
        }
        if (i == 0 && (!reader.expect(0) || !reader.expect(0))) {
            return false;
        }
        CacheEntry entry;
        if (!reader.string(entry.sourceFile) || !reader.string(entry.cacheFile) || !reader.number(entry.size) ||
            !reader.number(entry.lastUse)) {
            return false;
        }
        // With a repeated key the first entry wins, since emplace does not overwrite.
        index.emplace(std::move(key), std::move(entry));
    }
    return true;
}

void CachedParser::loadIndex() {
    std::ifstream file(indexFile_, std::ios::binary);
    if (!file) {
        return;
    }
    std::ostringstream text;
    text << file.rdbuf();
    if (!parseIndexText(text.str(), index_)) {
        // Without a readable index the data files cannot be reached, so they are removed along
        // with it.
        clear();
    }
}

void CachedParser::saveIndex() const {
    // An empty index is not written, so an index file already on disk stays as it is.
    if (!useCache_ || index_.empty()) {
        return;
    }
    std::ofstream file(indexFile_, std::ios::binary | std::ios::trunc);
    if (file) {
        file << indexText(index_);
    }
}

void CachedParser::clear() {
    index_.clear();
    std::error_code error;
    fs::remove_all(cacheFolder_, error);
    fs::create_directory(cacheFolder_, error);
}

}  // namespace kelvor
