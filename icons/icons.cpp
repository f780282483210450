#include "icons/icons.h"

#include "service/detached.h"

#include <algorithm>
#include <new>
#include <system_error>
#include <thread>
#include <utility>

namespace velquin {

std::chrono::seconds iconRetryDelay(int failures) {
    std::chrono::seconds delay{5};
    const std::chrono::seconds cap{60};
    while (failures > 1 && delay < cap) {
        delay *= 2;
        --failures;
    }
    return std::min(delay, cap);
}

namespace {

void recordFailure(IconImages& images, const std::string& ref, SteadyTime now) {
    const int attempts = ++images.iconAttempts[ref];
    images.iconFailed[ref] = now + iconRetryDelay(attempts);
}

// The background half of a load: the store's answer, handed to the UI thread.
// `images` is touched only by the continuation, on the UI thread, and only while `alive` says
// the record still exists.
void runLoad(IconImages& images, std::weak_ptr<const int> alive, std::shared_ptr<iconStore> store, std::string ref,
             ToUI toUI) {
    CancelSource cancel;
    const Context ctx = cancel.context(std::chrono::steady_clock::now() + kIconLoadDeadline);
    // The thread's last stop: a throw (a picture too large for memory) is this icon's failure.
    Result<DecodedImage> loaded = [&]() -> Result<DecodedImage> {
        try {
            return store->load(ctx, ref);
        } catch (const std::bad_alloc&) {
            return std::unexpected(decodeError("not enough memory for the icon"));
        } catch (...) {
            return std::unexpected(plainError("the icon could not be loaded"));
        }
    }();
    toUI([&images, alive = std::move(alive), ref, loaded = std::move(loaded)]() mutable {
        // Runs on the UI thread, which is also where the record is destroyed.
        if (!alive.expired()) iconLoaded(images, ref, std::move(loaded));
    });
    cancel.cancel();
}

} // namespace

ImageRef iconFor(IconImages& images, const std::shared_ptr<iconStore>& store, const Json& item,
                 const ToUI& toUI, SteadyTime now) {
    const std::string ref = str(item, "icon_uri");
    if (ref.empty()) return images.logoImage;

    std::lock_guard lock(images.iconMu);
    const auto ready = images.icons.find(ref);
    if (ready != images.icons.end()) return ready->second;

    const auto failed = images.iconFailed.find(ref);
    const bool due = failed == images.iconFailed.end() || now > failed->second;
    if (!images.loading.contains(ref) && due && store && toUI) {
        images.loading[ref] = true;
        try {
            startDetached([&images, lifetime = std::weak_ptr<const int>(images.lifetime), store, ref, toUI] {
                runLoad(images, lifetime, store, ref, toUI);
            });
        } catch (const std::system_error&) {
            // No thread to load with: the same as a failed load, tried again after its delay.
            images.loading.erase(ref);
            recordFailure(images, ref, now);
        }
    }
    return images.logoImage;
}

void iconLoaded(IconImages& images, const std::string& ref, Result<DecodedImage> loaded, SteadyTime now) {
    std::lock_guard lock(images.iconMu);
    images.loading.erase(ref);

    // On the UI thread too, running out of memory for the bitmap is this icon's failure only.
    Result<imageBits> bits = [&]() -> Result<imageBits> {
        if (!loaded) return std::unexpected(loaded.error());
        try {
            return imageToBits(*loaded, images.createBitmap);
        } catch (const std::bad_alloc&) {
            return std::unexpected(decodeError("not enough memory for the icon"));
        }
    }();
    if (!bits) {
        recordFailure(images, ref, now);
        return;
    }
    if (images.icons.size() >= kMaxIcons && !images.icons.contains(ref)) {
        // The map keeps no order of use, so any entry will do; dropping it deletes its bitmap
        // once no paint holds it.
        images.icons.erase(images.icons.begin());
    }
    images.icons[ref] = std::make_shared<const imageBits>(std::move(*bits));
    images.iconFailed.erase(ref);
    images.iconAttempts.erase(ref);
}

} // namespace velquin
