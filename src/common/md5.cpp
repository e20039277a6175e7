#include "common/md5.hpp"

#include <openssl/evp.h>

#include <memory>
#include <stdexcept>

namespace mv {

namespace {

// The MD5 implementation, looked up once (EVP_md5() looks it up on every
// digest), and one digest context per thread, reused from call to call.
const EVP_MD* md5_algorithm() {
  static const std::unique_ptr<EVP_MD, decltype(&EVP_MD_free)> md(
      EVP_MD_fetch(nullptr, "MD5", nullptr), &EVP_MD_free);
  if (!md) throw std::runtime_error("md5: digest unavailable");
  return md.get();
}

EVP_MD_CTX* thread_context() {
  thread_local const std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> ctx(EVP_MD_CTX_new(),
                                                                                 &EVP_MD_CTX_free);
  if (!ctx) throw std::runtime_error("md5: out of memory");
  return ctx.get();
}

// The hex digits of the first `n` digest bytes, written to `out`.
void hex_digest(std::string_view data, char* out, unsigned n) {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int len = 0;
  EVP_MD_CTX* ctx = thread_context();
  if (EVP_DigestInit_ex2(ctx, md5_algorithm(), nullptr) != 1 ||
      EVP_DigestUpdate(ctx, data.data(), data.size()) != 1 ||
      EVP_DigestFinal_ex(ctx, digest, &len) != 1 || len != 16)
    throw std::runtime_error("md5: digest failed");
  static constexpr char HEX[] = "0123456789abcdef";
  for (unsigned i = 0; i < n; ++i) {
    out[2 * i] = HEX[digest[i] >> 4];
    out[2 * i + 1] = HEX[digest[i] & 0xF];
  }
}

}  // namespace

std::string md5_hex(std::string_view data) {
  std::string out(32, '0');
  hex_digest(data, out.data(), 16);
  return out;
}

std::string short_hash(std::string_view data) {
  char buf[8];
  hex_digest(data, buf, 4);
  return std::string(buf, sizeof buf);
}

}  // namespace mv
