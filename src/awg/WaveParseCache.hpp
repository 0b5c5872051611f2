#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <vector>

namespace kelvor {

// The words of every converted wave file, kept in "<directory>/.cache" under the SHA-1 of the file's
// bytes: a data file "csv<40 hex digits>.wave" per conversion and an "index" file in the text form of a
// Boost serialization archive. Switched on or off at construction; off, every operation does nothing.
// One parser per compile on one thread; nothing locks the folder against other parsers.
class CachedParser {
public:
    using Key = std::vector<uint32_t>;
    struct CacheEntry {
        std::string sourceFile;
        std::string cacheFile;
        uint32_t size = 0;
        int64_t lastUse = 0;
    };
    // Seconds since 1970; injected so that tests can pin the index text.
    using TimeSource = std::function<int64_t()>;

    CachedParser(bool useCache, const std::string& directory, TimeSource now = {});

    // The digest of the file's bytes; empty while the cache is off.
    Key computeKey(const std::string& path) const;
    // The cached words, or none on a miss.
    std::vector<uint16_t> lookup(const std::string& path, const Key& key);
    void store(const std::vector<uint16_t>& words, const std::string& path, const Key& key);
    void saveIndex() const;
    // Forgets every entry and empties the cache folder.
    void clear();

    const std::map<Key, CacheEntry>& index() const { return index_; }
    bool useCache() const { return useCache_; }

    // The index file's text for these entries, and the entries of such a text (false when malformed).
    static std::string indexText(const std::map<Key, CacheEntry>& index);
    static bool parseIndexText(const std::string& text, std::map<Key, CacheEntry>& index);

private:
    void loadIndex();

    std::map<Key, CacheEntry> index_;
    bool useCache_;
    std::filesystem::path cacheFolder_;
    std::filesystem::path indexFile_;
    TimeSource now_;
};

}  // namespace kelvor
