/*
 * Draws random bytes from the kernel, makes secret tokens of them and compares such tokens.
 */
#include "base/RandomToken.hpp"

#include <sys/random.h>

#include <cerrno>
#include <cstring>

#include "base/Exception.hpp"
#include "base/HexText.hpp"

namespace kelvor {

std::vector<std::uint8_t> randomBytes(std::size_t count) {
    std::vector<std::uint8_t> bytes(count);
    std::size_t filled = 0;
    while (filled < count) {
        // The kernel may deliver fewer bytes than asked, so each call continues behind those
        // already filled; one interrupted before it delivered anything is repeated.
        const ssize_t got = ::getrandom(bytes.data() + filled, count - filled, 0);
        if (got < 0) {
            if (errno == EINTR) {
                continue;
            }
            BOOST_THROW_EXCEPTION(
                QOException(std::string("Could not get random bytes: ") + std::strerror(errno)));
        }
        filled += static_cast<std::size_t>(got);
    }
    return bytes;
}

std::string newSecretToken() {
    return toHex(randomBytes(16));
}

bool sameSecret(std::string_view expected, std::string_view given) {
    if (expected.size() != given.size()) {
        return false;
    }
    unsigned char difference = 0;
    for (std::size_t i = 0; i < expected.size(); ++i) {
        // Gathers the differing bits of all positions: leaving at the first mismatch would reveal
        // through the duration how many leading characters agree.
        difference |= static_cast<unsigned char>(expected[i] ^ given[i]);
    }
    return difference == 0;
}

}  // namespace kelvor
