#pragma once

#include "base/Exception.hpp"

#include <boost/container/small_vector.hpp>

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace kelvor {

// A tree of named fields in the manner of nested structure arrays: every node has a name, a value and
// fields, each field an ordered list of elements. Accesses create what is missing; an element that was
// only reached by an access and never given anything is a placeholder and refuses to be read.
template <class T>
class mattree {
public:
    // Walked from the front.
    using ParsedPath = std::vector<std::pair<std::string, uint64_t>>;

    mattree() : name("root") {}
    mattree(std::string fieldName, mattree* parentNode) : name(std::move(fieldName)), parent(parentNode) {}
    // Elements point at their parent: a node never moves or copies.
    mattree(const mattree&) = delete;
    mattree& operator=(const mattree&) = delete;

    // One pair per non-empty part between "/", each with element index 0; never fails.
    static ParsedPath parsePath(const std::string& path) {
        ParsedPath parsed;
        std::size_t start = 0;
        while (start <= path.size()) {
            std::size_t end = path.find('/', start);
            if (end == std::string::npos) {
                end = path.size();
            }
            if (end > start) {
                parsed.emplace_back(path.substr(start, end - start), 0);
            }
            start = end + 1;
        }
        return parsed;
    }

    mattree& operator()(const std::string& fieldName, uint64_t index) {
        Elements& elements = fields[fieldName];
        if (elements.empty()) {
            // A node with a field is no placeholder, nor is any node above it.
            for (mattree* node = this; node != nullptr && node->isPlaceholder(); node = node->parent) {
                node->flags &= static_cast<uint8_t>(~kPlaceholder);
            }
            flags = 0;
        } else if (index < elements.size()) {
            return *elements[index];
        }
        while (elements.size() <= index) {
            elements.push_back(std::make_unique<mattree>(fieldName, this));
        }
        mattree& element = *elements[index];
        element.flags = kPlaceholder;
        return element;
    }

    mattree& operator()(const ParsedPath& path) {
        mattree* node = this;
        for (const auto& [fieldName, index] : path) {
            node = &(*node)(fieldName, index);
        }
        return *node;
    }

    void set_value(T newValue) {
        for (mattree* node = this; node != nullptr && node->isPlaceholder(); node = node->parent) {
            node->flags &= static_cast<uint8_t>(~kPlaceholder);
        }
        value = std::move(newValue);
    }

    T get_value() const {
        checkExists();
        if (value == T{}) {
            BOOST_THROW_EXCEPTION(QOException("Empty field. Tried to read from an empty field."));
        }
        return value;
    }

    // The value where get_value would not fail, else null: no copy for readers that only look.
    const T* find_value() const { return isPlaceholder() || value == T{} ? nullptr : &value; }

    std::string getfieldname() const {
        checkExists();
        return name;
    }

    // Field name to element count, in ascending byte order of the names.
    std::map<std::string, uint64_t> children() const {
        checkExists();
        std::map<std::string, uint64_t> counts;
        for (const auto& [fieldName, elements] : fields) {
            counts.emplace(fieldName, elements.size());
        }
        return counts;
    }

private:
    // Most fields hold one element: it is kept without a buffer of its own.
    using Elements = boost::container::small_vector<std::unique_ptr<mattree>, 1>;
    static constexpr uint8_t kPlaceholder = 2;

    bool isPlaceholder() const { return (flags & kPlaceholder) != 0; }
    void checkExists() const {
        if (isPlaceholder()) {
            BOOST_THROW_EXCEPTION(
                QOException("Field does not exist. Access to a non-existent branch of the tree."));
        }
    }

    std::string name;
    std::map<std::string, Elements> fields;
    T value{};
    uint8_t flags = 0;
    mattree* parent = nullptr;
};

}  // namespace kelvor
