/*
 * Turns byte strings into one line of padded base64 and back through libsodium, so keys and
 * encrypted values can be kept as text.
 */
#include "Base64.h"

#include <sodium.h>

namespace vm {

std::string ToBase64(std::string_view bytes) {
    const int variant = sodium_base64_VARIANT_ORIGINAL;
    std::string out(sodium_base64_encoded_len(bytes.size(), variant), '\0');
    sodium_bin2base64(out.data(), out.size(), reinterpret_cast<const unsigned char*>(bytes.data()),
                      bytes.size(), variant);
    // The encoded length counts a closing NUL: 32 bytes need 45, and 44 remain.
    out.resize(out.find('\0'));
    return out;
}

std::optional<std::string> FromBase64(std::string_view text) {
    while (!text.empty() && static_cast<unsigned char>(text.front()) <= ' ') text.remove_prefix(1);
    while (!text.empty() && static_cast<unsigned char>(text.back()) <= ' ') text.remove_suffix(1);
    std::string out(text.size(), '\0');
    size_t len = 0;
    const char* end = nullptr;
    // Given an end pointer, libsodium may stop at a bad character without failing, so the end is
    // checked too.
    if (sodium_base642bin(reinterpret_cast<unsigned char*>(out.data()), out.size(), text.data(),
                          text.size(), nullptr, &len, &end, sodium_base64_VARIANT_ORIGINAL) != 0 ||
        end != text.data() + text.size()) {
        return std::nullopt;
    }
    out.resize(len);
    return out;
}

}  // namespace vm
