#pragma once

// The equivalent of @synchronized: a recursive lock per object address, made on first use and
// dropped when no thread holds or waits for it.
//
//     QV_SYNCHRONIZED(this) { ... }
//
// or, for a whole scope, `Synchronized guard(object);`. A null address takes no lock, as on the platform.
class Synchronized {
public:
    explicit Synchronized(const void* object);
    ~Synchronized();
    Synchronized(const Synchronized&) = delete;
    Synchronized& operator=(const Synchronized&) = delete;

private:
    const void* object_;
    void* entry_;
};

#define QV_SYNCHRONIZED_CONCAT2(a, b) a##b
#define QV_SYNCHRONIZED_CONCAT(a, b) QV_SYNCHRONIZED_CONCAT2(a, b)
#define QV_SYNCHRONIZED(object) \
    if (::Synchronized QV_SYNCHRONIZED_CONCAT(qvSynchronizedGuard, __LINE__){(object)}; true)
