#pragma once

#include "awg/AsmParseState.hpp"

#include <cstdint>
#include <deque>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace kelvor::impl {

class AWGAssemblerImpl {
public:
    AWGAssemblerImpl() = default;
    ~AWGAssemblerImpl();
    AWGAssemblerImpl(const AWGAssemblerImpl&) = delete;
    AWGAssemblerImpl& operator=(const AWGAssemblerImpl&) = delete;

    void assemble(const std::string& asmText);
    const std::vector<uint32_t>& words() const { return words_; }
    std::string messagesText() const;
    void printListing(uint32_t startAddress) const;

private:
    std::vector<detail::AsmRecord> readRecords(const std::string& asmText);

    std::vector<uint32_t> words_;
    // The texts of every run, which the label table and the lines that gave words view (a later run
    // appends to them).
    std::deque<std::string> texts_;
    std::vector<std::string_view> lines_;
    std::vector<std::pair<int32_t, std::string>> messages_;
};

}  // namespace kelvor::impl
