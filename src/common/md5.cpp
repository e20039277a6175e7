#include "common/md5.hpp"

#include <openssl/evp.h>

#include <stdexcept>

namespace mv {

std::string md5_hex(std::string_view data) {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int len = 0;
  if (EVP_Digest(data.data(), data.size(), digest, &len, EVP_md5(), nullptr) != 1 || len != 16)
    throw std::runtime_error("md5: digest failed");
  static constexpr char HEX[] = "0123456789abcdef";
  std::string out(32, '0');
  for (unsigned i = 0; i < 16; ++i) {
    out[2 * i] = HEX[digest[i] >> 4];
    out[2 * i + 1] = HEX[digest[i] & 0xF];
  }
  return out;
}

std::string short_hash(std::string_view data) { return md5_hex(data).substr(0, 8); }

}  // namespace mv
