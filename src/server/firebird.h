// Access to Firebird's OO API for the server layer's own files: the master interface, a status
// wrapper that turns every failed call into a ServerError, and owners that release interfaces.
// Not for use outside src/server: callers see Connection, Query and TableBuffer only.
#pragma once

#include <firebird/Interface.h>

#include <string>
#include <string_view>
#include <utility>

namespace zelvo::server::fb {

Firebird::IMaster* master();
Firebird::IUtil* util();

// Character set id of WIN1252, the connection character set.
inline constexpr unsigned kCharsetWin1252 = 53;

// A status to pass to API calls. A failed call throws ServerError (LoginError for a refused
// login) at once, its message starting with the context set by in(): what we were doing.
class Status : public Firebird::BaseStatusWrapper<Status> {
  public:
    Status();
    ~Status();
    Status(const Status&) = delete;
    Status& operator=(const Status&) = delete;

    // Sets the context of the next calls and returns this status for passing on.
    // `context` must stay alive until the call returns.
    Status* in(std::string_view context) {
        context_ = context;
        return this;
    }

    static void checkException(Status* status);

  private:
    [[noreturn]] void raise();
    std::string_view context_;
};

// Builds and throws the ServerError for a status vector (also used for statuses filled by a
// CheckStatusWrapper, where a failure must not throw at once).
[[noreturn]] void throwStatus(std::string_view context, Firebird::IStatus* status);

// Owner of one reference to an interface: releases it when dropped. For attachments,
// transactions, statements and cursors the closing calls (detach, commit, free, close)
// release the interface themselves on success: call forget() after them.
template <class T>
class Ref {
  public:
    Ref() = default;
    explicit Ref(T* p) : p_(p) {}
    ~Ref() { reset(); }
    Ref(Ref&& other) noexcept : p_(std::exchange(other.p_, nullptr)) {}
    Ref& operator=(Ref&& other) noexcept {
        if (this != &other) {
            reset();
            p_ = std::exchange(other.p_, nullptr);
        }
        return *this;
    }
    Ref(const Ref&) = delete;
    Ref& operator=(const Ref&) = delete;

    T* get() const { return p_; }
    T* operator->() const { return p_; }
    explicit operator bool() const { return p_ != nullptr; }

    void reset(T* p = nullptr) {
        if (p_) {
            if constexpr (requires(T * t) { t->release(); })
                p_->release();
            else
                p_->dispose();  // builders are disposable, not reference counted
        }
        p_ = p;
    }
    // Drops the pointer without releasing it (the interface released itself).
    T* forget() { return std::exchange(p_, nullptr); }

  private:
    T* p_ = nullptr;
};

}  // namespace zelvo::server::fb
