/*
 * Computes the handshake answer by hashing the key with a fixed suffix, laying the five hash words
 * out as 20 bytes and encoding those as Base64 text.
 */
#include "http/WebSocketAccept.hpp"

#include <boost/beast/core/detail/base64.hpp>
#include <boost/uuid/detail/sha1.hpp>

#include <array>

namespace kelvor::http::server {

std::string websocket_accept_value(const std::string& key) {
    const std::string keyed = key + "258EAFA5-E914-47DA-95CA-C5AB0DC85B11";
    boost::uuids::detail::sha1 sha1;
    sha1.process_bytes(keyed.data(), keyed.size());
    boost::uuids::detail::sha1::digest_type words;
    sha1.get_digest(words);
    std::array<unsigned char, 20> digest{};
    for (std::size_t i = 0; i < 5; ++i) {
        for (std::size_t b = 0; b < 4; ++b) {
            // The highest byte goes first on any host: the word 0x01020304 becomes 01 02 03 04.
            digest[i * 4 + b] = static_cast<unsigned char>(words[i] >> (24 - 8 * b));
        }
    }
    // 20 bytes need 28 characters; the resize then keeps just what encode wrote.
    std::string encoded(boost::beast::detail::base64::encoded_size(digest.size()), '\0');
    encoded.resize(boost::beast::detail::base64::encode(encoded.data(), digest.data(), digest.size()));
    return encoded;
}

}  // namespace kelvor::http::server
