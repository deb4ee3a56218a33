#include "CommonCrypto/CommonDigest.h"

#include <openssl/evp.h>

namespace CommonDigestDetail {
void ContextDeleter::operator()(void* context) const { EVP_MD_CTX_free(static_cast<EVP_MD_CTX*>(context)); }
}  // namespace CommonDigestDetail

namespace {

using CommonDigestDetail::ContextPointer;

EVP_MD_CTX* raw(const ContextPointer& p) { return static_cast<EVP_MD_CTX*>(p.get()); }

ContextPointer copyOf(const ContextPointer& source) {
    if (!source) return {};
    ContextPointer copy(EVP_MD_CTX_new());
    if (copy && EVP_MD_CTX_copy_ex(raw(copy), raw(source)) != 1) copy.reset();
    return copy;
}

int init(ContextPointer& state, const EVP_MD* md) {
    if (!state) state.reset(EVP_MD_CTX_new());
    if (!state) return 0;
    if (EVP_DigestInit_ex(raw(state), md, nullptr) != 1) {
        state.reset();
        return 0;
    }
    return 1;
}

int update(ContextPointer& state, const void* data, CC_LONG len) {
    if (!state) return 0;
    if (len == 0) return 1;
    if (!data) return 0;
    return EVP_DigestUpdate(raw(state), data, len) == 1 ? 1 : 0;
}

int finish(unsigned char* md, ContextPointer& state) {
    if (!state || !md) return 0;
    unsigned int written = 0;
    const int ok = EVP_DigestFinal_ex(raw(state), md, &written);
    state.reset();
    return ok == 1 ? 1 : 0;
}

unsigned char* oneShot(const EVP_MD* type, const void* data, CC_LONG len, unsigned char* md) {
    if (!md || (len > 0 && !data)) return nullptr;
    static const unsigned char nothing = 0;
    unsigned int written = 0;
    return EVP_Digest(len > 0 ? data : &nothing, len, md, &written, type, nullptr) == 1 ? md : nullptr;
}

}  // namespace

CC_MD5_CTX::CC_MD5_CTX(const CC_MD5_CTX& other) : state(copyOf(other.state)) {}
CC_MD5_CTX& CC_MD5_CTX::operator=(const CC_MD5_CTX& other) {
    if (this != &other) state = copyOf(other.state);
    return *this;
}
CC_SHA1_CTX::CC_SHA1_CTX(const CC_SHA1_CTX& other) : state(copyOf(other.state)) {}
CC_SHA1_CTX& CC_SHA1_CTX::operator=(const CC_SHA1_CTX& other) {
    if (this != &other) state = copyOf(other.state);
    return *this;
}

int CC_MD5_Init(CC_MD5_CTX* c) { return c ? init(c->state, EVP_md5()) : 0; }
int CC_MD5_Update(CC_MD5_CTX* c, const void* data, CC_LONG len) { return c ? update(c->state, data, len) : 0; }
int CC_MD5_Final(unsigned char* md, CC_MD5_CTX* c) { return c ? finish(md, c->state) : 0; }

int CC_SHA1_Init(CC_SHA1_CTX* c) { return c ? init(c->state, EVP_sha1()) : 0; }
int CC_SHA1_Update(CC_SHA1_CTX* c, const void* data, CC_LONG len) { return c ? update(c->state, data, len) : 0; }
int CC_SHA1_Final(unsigned char* md, CC_SHA1_CTX* c) { return c ? finish(md, c->state) : 0; }

unsigned char* CC_MD5(const void* data, CC_LONG len, unsigned char* md) { return oneShot(EVP_md5(), data, len, md); }
unsigned char* CC_SHA1(const void* data, CC_LONG len, unsigned char* md) { return oneShot(EVP_sha1(), data, len, md); }
