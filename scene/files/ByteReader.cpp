/*
 * Measures what lies past the stream's position before sizing and filling the buffer.
 */
#include "scene/files/ByteReader.h"

#include "files/Stream.h"

namespace Corvantis {

bool ByteReader::Slurp(Stream* stream, std::vector<unsigned char>& out, long long limit) {
    long long left = static_cast<long long>(stream->GetSize()) - stream->GetPos();
    // A negative count, cast to size_t, would ask resize for a huge buffer.
    if (left < 0 || left > limit) return false;
    out.resize(static_cast<size_t>(left));
    if (left > 0) stream->Read(out.data(), static_cast<int>(left));
    return true;
}

}  // namespace Corvantis
