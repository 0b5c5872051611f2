#pragma once

#include <cstdint>
#include <cstring>
#include <ostream>
#include <string>
#include <string_view>

namespace kelvor {

// The text of an asm entry (a label's "name:", a branch's target, a runtime message) in 16 bytes: up to
// 15 characters inline, a longer text on the heap. Nearly every text is a short label name, most entries
// have none, and a long program's list holds hundreds of thousands of entries: a std::string took a third
// of an entry.
class AsmText {
public:
    AsmText() { clearInline(); }
    AsmText(std::string_view text) { assign(text); }  // NOLINT: assigned as a string
    AsmText(const std::string& text) : AsmText(std::string_view(text)) {}  // NOLINT
    AsmText(const char* text) : AsmText(std::string_view(text)) {}  // NOLINT
    AsmText(const AsmText& other) { assign(other.view()); }
    AsmText(AsmText&& other) noexcept {
        std::memcpy(bytes_, other.bytes_, sizeof bytes_);
        other.clearInline();
    }
    AsmText& operator=(const AsmText& other) {
        if (this != &other) {
            AsmText copy(other);
            *this = std::move(copy);
        }
        return *this;
    }
    AsmText& operator=(AsmText&& other) noexcept {
        if (this != &other) {
            release();
            std::memcpy(bytes_, other.bytes_, sizeof bytes_);
            other.clearInline();
        }
        return *this;
    }
    ~AsmText() { release(); }

    std::string_view view() const {
        if (onHeap()) {
            return {heapData(), heapSize()};
        }
        return {bytes_, static_cast<std::size_t>(bytes_[lastByte])};
    }
    operator std::string_view() const { return view(); }  // NOLINT: read as a string
    std::string str() const { return std::string(view()); }

    bool empty() const { return view().empty(); }
    std::size_t size() const { return view().size(); }
    bool starts_with(std::string_view prefix) const { return view().starts_with(prefix); }
    bool starts_with(char prefix) const { return view().starts_with(prefix); }
    bool ends_with(std::string_view suffix) const { return view().ends_with(suffix); }
    bool ends_with(char suffix) const { return view().ends_with(suffix); }
    std::string substr(std::size_t position, std::size_t count = std::string_view::npos) const {
        return std::string(view().substr(position, count));
    }
    void clear() {
        release();
        clearInline();
    }

    friend bool operator==(const AsmText& a, const AsmText& b) { return a.view() == b.view(); }
    friend bool operator==(const AsmText& a, std::string_view b) { return a.view() == b; }
    friend bool operator==(const AsmText& a, const char* b) { return a.view() == std::string_view(b); }
    friend bool operator==(const AsmText& a, const std::string& b) { return a.view() == b; }
    friend std::ostream& operator<<(std::ostream& out, const AsmText& text) { return out << text.view(); }

private:
    static constexpr std::size_t lastByte = 15;
    static constexpr std::size_t inlineCapacity = 15;
    // The last byte holds the inline length, or this mark for a text on the heap.
    static constexpr char heapMark = static_cast<char>(0x80);

    bool onHeap() const { return bytes_[lastByte] == heapMark; }
    const char* heapData() const {
        const char* data = nullptr;
        std::memcpy(&data, bytes_, sizeof data);
        return data;
    }
    std::size_t heapSize() const {
        uint32_t size = 0;
        std::memcpy(&size, bytes_ + sizeof(char*), sizeof size);
        return size;
    }
    void clearInline() {
        std::memset(bytes_, 0, sizeof bytes_);
    }
    void release() {
        if (onHeap()) {
            delete[] heapData();
        }
    }
    // Only on an empty or released object.
    void assign(std::string_view text) {
        clearInline();
        if (text.size() <= inlineCapacity) {
            std::memcpy(bytes_, text.data(), text.size());
            bytes_[lastByte] = static_cast<char>(text.size());
            return;
        }
        char* data = new char[text.size()];
        std::memcpy(data, text.data(), text.size());
        const auto size = static_cast<uint32_t>(text.size());
        std::memcpy(bytes_, &data, sizeof data);
        std::memcpy(bytes_ + sizeof data, &size, sizeof size);
        bytes_[lastByte] = heapMark;
    }

    alignas(8) char bytes_[16];
};

}  // namespace kelvor
