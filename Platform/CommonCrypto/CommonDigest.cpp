#include "CommonCrypto/CommonDigest.h"

#include <openssl/crypto.h>
#include <openssl/evp.h>

#include "System/PerThread.h"

namespace CommonDigestDetail {
void ContextDeleter::operator()(void* context) const { EVP_MD_CTX_free(static_cast<EVP_MD_CTX*>(context)); }
}  // namespace CommonDigestDetail

namespace {

using CommonDigestDetail::ContextPointer;

EVP_MD_CTX* raw(const ContextPointer& p) { return static_cast<EVP_MD_CTX*>(p.get()); }

// The algorithms, fetched from the providers once for the process. Set up with the built-in
// EVP_md5() / EVP_sha1() objects, every context would look the algorithm up in the providers'
// tables again, which costs more than hashing a short text. Never freed: digests are computed by
// threads that may outlive main. Should the fetch fail, the built-in object fails the same way later.
const EVP_MD* md5Algorithm() {
    static const EVP_MD* const md = EVP_MD_fetch(nullptr, "MD5", nullptr);
    return md ? md : EVP_md5();
}

const EVP_MD* sha1Algorithm() {
    static const EVP_MD* const md = EVP_MD_fetch(nullptr, "SHA1", nullptr);
    return md ? md : EVP_sha1();
}

// The context the thread's last Final let go, kept for its next Init. Not reset in between: set up
// again for the same algorithm it keeps the algorithm's own state block, so a digest (a download
// token is two) allocates nothing. A context that moves to another thread is simply kept there.
class SpareContext {
public:
    SpareContext() = default;
    SpareContext(const SpareContext&) = delete;
    SpareContext& operator=(const SpareContext&) = delete;
    ~SpareContext() {
        EVP_MD_CTX_free(context_);
        context_ = nullptr;
        ended_ = true;
        // The library's own state for this thread goes now, before the thread reports that it has
        // ended (the worker pool counts a thread gone from a thread-local made before this one): left
        // to the library's key destructor, it would be freed after the report, while an exiting
        // process's clean-up frees every thread's state too, and both free it.
        OPENSSL_thread_stop();
    }

    ContextPointer take() {
        EVP_MD_CTX* context = context_ ? context_ : EVP_MD_CTX_new();
        context_ = nullptr;
        return ContextPointer(context);
    }

    void keep(ContextPointer context) {
        // The thread's own objects may still hash while they are destroyed: nothing is kept then.
        if (context_ || ended_) return;
        context_ = static_cast<EVP_MD_CTX*>(context.release());
    }

private:
    EVP_MD_CTX* context_ = nullptr;
    bool ended_ = false;
};

SpareContext& spareContext() {
    MB_PER_THREAD(thread_local SpareContext spare;)
    return spare;
}

ContextPointer copyOf(const ContextPointer& source) {
    if (!source) return {};
    ContextPointer copy(EVP_MD_CTX_new());
    if (copy && EVP_MD_CTX_copy_ex(raw(copy), raw(source)) != 1) copy.reset();
    return copy;
}

int init(ContextPointer& state, const EVP_MD* md) {
    if (!state) state = spareContext().take();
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
    // Final ends the caller's context either way; a finished one serves the thread's next Init.
    if (ok == 1) spareContext().keep(std::move(state));
    state.reset();
    return ok == 1 ? 1 : 0;
}

unsigned char* oneShot(const EVP_MD* type, const void* data, CC_LONG len, unsigned char* md) {
    if (!md || (len > 0 && !data)) return nullptr;
    spareContext();  // made now, so that the thread's end lets go of the library's state for it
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

int CC_MD5_Init(CC_MD5_CTX* c) { return c ? init(c->state, md5Algorithm()) : 0; }
int CC_MD5_Update(CC_MD5_CTX* c, const void* data, CC_LONG len) { return c ? update(c->state, data, len) : 0; }
int CC_MD5_Final(unsigned char* md, CC_MD5_CTX* c) { return c ? finish(md, c->state) : 0; }

int CC_SHA1_Init(CC_SHA1_CTX* c) { return c ? init(c->state, sha1Algorithm()) : 0; }
int CC_SHA1_Update(CC_SHA1_CTX* c, const void* data, CC_LONG len) { return c ? update(c->state, data, len) : 0; }
int CC_SHA1_Final(unsigned char* md, CC_SHA1_CTX* c) { return c ? finish(md, c->state) : 0; }

unsigned char* CC_MD5(const void* data, CC_LONG len, unsigned char* md) { return oneShot(md5Algorithm(), data, len, md); }
unsigned char* CC_SHA1(const void* data, CC_LONG len, unsigned char* md) {
    return oneShot(sha1Algorithm(), data, len, md);
}
