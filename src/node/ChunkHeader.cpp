/*
 * Copies a software trigger header into a new, separately owned object.
 */
#include "node/ChunkHeader.hpp"

#include <boost/make_shared.hpp>

namespace kelvor {

boost::shared_ptr<ChunkHeaderBase> ChunkHeaderSWTrigger::clone() const {
    return boost::make_shared<ChunkHeaderSWTrigger>(*this);
}

}  // namespace kelvor
