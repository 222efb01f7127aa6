/*
 * Builds OpenSSL contexts and names the step that failed. A server context is set up in a fixed
 * order, from options and ciphers to certificate, key and their match, and a failed step frees the
 * half-built context. Sharing adds a process-wide map under a mutex; the map holds a reference of
 * its own to each stored context, apart from those of the callers. OpenSSL's error queue is
 * emptied before building, so that an old entry is not taken for the new failure.
 */
#include "common/net/tls_context.h"

#include <openssl/err.h>

#include "platform/files/file_stamp.h"

#include <map>
#include <mutex>

namespace orvel::common {

std::uint64_t TlsOptionMask(DWORD secure_layer_option) {
  struct Bit {
    DWORD bit;
    std::uint64_t option;
  };
  static constexpr Bit kBits[] = {
      {1, SSL_OP_NO_SSLv2},   {2, SSL_OP_NO_SSLv3},    {4, SSL_OP_NO_TLSv1},
      {8, SSL_OP_NO_TLSv1_1}, {16, SSL_OP_NO_TLSv1_2},
  };
  // For example, 6 has bits 2 and 4 set, so the mask becomes SSL_OP_NO_SSLv3 | SSL_OP_NO_TLSv1; 32
  // matches no row and gives 0.
  std::uint64_t mask = 0;
  for (const Bit& b : kBits) {
    if ((secure_layer_option & b.bit) != 0) mask |= b.option;
  }
  return mask;
}

std::string TakeOpenSslError(const char* fallback) {
  const unsigned long code = ERR_get_error();
  ERR_clear_error();
  if (code == 0) return fallback;
  char text[256] = {};
  ERR_error_string_n(code, text, sizeof text);
  return text;
}

SslCtxPtr CreateTlsServerContext(const TlsServerSettings& settings, std::string* error) {
  auto fail = [&](const char* step) {
    if (error != nullptr) *error = std::string(step) + ": " + TakeOpenSslError("failed");
    return SslCtxPtr();
  };
  ERR_clear_error();
  SslCtxPtr ctx(SSL_CTX_new(TLS_server_method()));
  if (!ctx) return fail("SSL_CTX_new");
  SSL_CTX_set_options(ctx.get(), settings.options);
  // This list governs TLS 1.2 and older; OpenSSL keeps the TLS 1.3 suites in a separate one.
  if (!settings.cipher_list.empty() &&
      SSL_CTX_set_cipher_list(ctx.get(), settings.cipher_list.c_str()) != 1) {
    return fail("cipher list");
  }
  // An empty name fails before OpenSSL is asked to load anything; with no error queued, the
  // message reads "certificate: failed".
  if (settings.certificate_file.empty() ||
      SSL_CTX_use_certificate_chain_file(ctx.get(), settings.certificate_file.c_str()) != 1) {
    return fail("certificate");
  }
  if (settings.private_key_file.empty() ||
      SSL_CTX_use_PrivateKey_file(ctx.get(), settings.private_key_file.c_str(), SSL_FILETYPE_PEM) != 1) {
    return fail("private key");
  }
  if (SSL_CTX_check_private_key(ctx.get()) != 1) return fail("key and certificate");
  return ctx;
}

namespace {

struct SharedContext {
  platform::FileStamp certificate;
  platform::FileStamp key;
  SslCtxPtr ctx;
};

}  // namespace

SslCtxPtr SharedTlsServerContext(const TlsServerSettings& settings, std::string* error) {
  using Key = std::tuple<std::uint64_t, std::string, std::string, std::string>;
  static std::mutex mutex;
  static auto* contexts = new std::map<Key, SharedContext>();  // kept until exit
  // One context per certificate of sslbyip.dat at most; the bound keeps a
  // file that keeps changing from piling up contexts.
  constexpr std::size_t kMaxContexts = 64;

  const Key key{settings.options, settings.cipher_list, settings.certificate_file, settings.private_key_file};
  timespec now{};
  ::clock_gettime(CLOCK_REALTIME_COARSE, &now);
  struct stat cert_st {
  }, key_st{};
  // Both stats come before the files are loaded, so a stamp is never newer than the contents kept
  // with it.
  const bool settled = ::stat(settings.certificate_file.c_str(), &cert_st) == 0 &&
                       ::stat(settings.private_key_file.c_str(), &key_st) == 0 &&
                       platform::SettledBefore(cert_st, now) && platform::SettledBefore(key_st, now);
  const platform::FileStamp certificate = platform::StampOf(cert_st);
  const platform::FileStamp private_key = platform::StampOf(key_st);
  {
    // The lock covers only the lookup, so a slow build does not hold up other connections. Two
    // threads that miss together each build a context, and the later store replaces the earlier
    // one.
    std::lock_guard<std::mutex> hold(mutex);
    auto it = contexts->find(key);
    // The extra reference is taken under the lock, before another thread can replace or clear the
    // entry; the returned SslCtxPtr gives it back later.
    if (it != contexts->end() && it->second.certificate == certificate && it->second.key == private_key &&
        SSL_CTX_up_ref(it->second.ctx.get()) == 1) {
      return SslCtxPtr(it->second.ctx.get());
    }
  }
  SslCtxPtr fresh = CreateTlsServerContext(settings, error);
  // Files changed in this clock tick could change again unseen: their
  // context serves this connection only.
  if (!fresh || !settled || SSL_CTX_up_ref(fresh.get()) != 1) return fresh;
  std::lock_guard<std::mutex> hold(mutex);
  // Clearing drops only the map's references, so contexts still in use live on. With 64 entries
  // stored, the next store leaves just one.
  if (contexts->size() >= kMaxContexts) contexts->clear();
  (*contexts)[key] = SharedContext{certificate, private_key, SslCtxPtr(fresh.get())};
  return fresh;
}

SslCtxPtr CreateTlsClientContext(std::uint64_t options, const std::string& cipher_list, std::string* error) {
  ERR_clear_error();
  SslCtxPtr ctx(SSL_CTX_new(TLS_client_method()));
  if (!ctx) {
    if (error != nullptr) *error = "SSL_CTX_new: " + TakeOpenSslError("failed");
    return ctx;
  }
  SSL_CTX_set_options(ctx.get(), options);
  if (!cipher_list.empty() && SSL_CTX_set_cipher_list(ctx.get(), cipher_list.c_str()) != 1) {
    if (error != nullptr) *error = "cipher list: " + TakeOpenSslError("failed");
    return SslCtxPtr();
  }
  return ctx;
}

}  // namespace orvel::common
