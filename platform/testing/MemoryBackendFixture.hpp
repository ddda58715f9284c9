#pragma once

#include "platform/foundation/MemoryCredentialStore.hpp"
#include "platform/memory/MemoryBackend.hpp"

#include <memory>

namespace KeloAPIKitTest {

/// An in-memory back end over `seed` with an in-memory credential store of its own, holding a
/// token pair from the start (as after a sign-in) unless `signedIn` is false. Clear the store
/// to close every gate again.
struct MemoryBackendFixture {
    explicit MemoryBackendFixture(KeloAPIKit::MemorySeed seed = KeloAPIKit::MemorySeed::demo(), bool signedIn = true)
        : store(std::make_shared<KeloAPIKit::MemoryCredentialStore>()),
          backend(std::move(seed), store, *KeloAPIKit::URL::parse("https://halvorne.example")) {
        if (signedIn) store->save(KeloAPIKit::KeloTokens{"access", "refresh", 0});
    }

    /// A copy of the seed as the state holds it now.
    KeloAPIKit::MemorySeed seed() const {
        return backend.state()->withSeed([](const KeloAPIKit::MemorySeed& current) { return current; });
    }

    std::shared_ptr<KeloAPIKit::MemoryCredentialStore> store;
    KeloAPIKit::MemoryBackend backend;
};

} // namespace KeloAPIKitTest
