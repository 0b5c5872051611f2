#pragma once

#include <memory>
#include <vector>

namespace kelvor::http::server {

// Binary answers to one WebSocket text message: the connection sends each byte vector, in order, as one
// binary frame after the text answer. The holder always holds a list when the handler is called.
using binary_output = std::unique_ptr<std::vector<std::vector<unsigned char>>>;

}  // namespace kelvor::http::server
