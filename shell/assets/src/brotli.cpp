/*
 * Compresses and decompresses whole buffers with Brotli's one-shot calls; failure is std::nullopt
 * when decompressing and an empty string when compressing.
 */
#include "assets/brotli.h"

#include <brotli/decode.h>
#include <brotli/encode.h>

namespace assets {

std::optional<std::string> brotli_decompress(std::span<const std::uint8_t> data,
                                             std::size_t expected_size) {
    std::string out(expected_size, '\0');
    // Goes in as the room available and comes out as the bytes written. A valid stream of 90 bytes
    // where 100 were expected therefore decodes, but is refused by the size check.
    std::size_t decoded_size = out.size();
    const BrotliDecoderResult result = BrotliDecoderDecompress(
        data.size(), data.data(), &decoded_size, reinterpret_cast<std::uint8_t*>(out.data()));
    // NEEDS_MORE_OUTPUT means the stream holds more than expected_size bytes.
    if (result != BROTLI_DECODER_RESULT_SUCCESS || decoded_size != expected_size) {
        return std::nullopt;
    }
    return out;
}

std::string brotli_compress(std::string_view data, int quality) {
    // An upper bound, or zero when the bound would overflow size_t.
    std::size_t encoded_size = BrotliEncoderMaxCompressedSize(data.size());
    if (encoded_size == 0) {
        return {};
    }
    std::string out(encoded_size, '\0');
    const BROTLI_BOOL ok =
        BrotliEncoderCompress(quality, BROTLI_DEFAULT_WINDOW, BROTLI_MODE_GENERIC, data.size(),
                              reinterpret_cast<const std::uint8_t*>(data.data()), &encoded_size,
                              reinterpret_cast<std::uint8_t*>(out.data()));
    if (ok != BROTLI_TRUE) {
        return {};
    }
    out.resize(encoded_size);
    return out;
}

}  // namespace assets
