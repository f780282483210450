#pragma once
// Icon images: the icons that are ready as device bitmaps, at most one background load per
// icon reference, failures with a growing retry delay, and the program's logo standing in for
// every icon that is absent, loading or failed. All of it belongs to the UI thread; only the
// load itself runs on a background task, which hands its result back through `toUI`.
#include "icons/icon_store.h"
#include "icons/image_bits.h"
#include "service/context.h"
#include "service/json_value.h"

#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>

namespace velquin {

inline constexpr std::size_t kMaxIcons = 500;
inline constexpr std::chrono::seconds kIconLoadDeadline{30};

// A picture ready to draw, shared between the map and whoever is drawing it.
using ImageRef = std::shared_ptr<const imageBits>;

// Hands a continuation to the UI thread and wakes it (asyncQueue and wmAsync in the program).
// Called from background tasks; may wait while the queue is full.
using ToUI = std::function<void(std::function<void()>)>;

// The icon state of the application. The four maps are keyed by an item's "icon_uri" exactly
// as received.
struct IconImages {
    std::mutex iconMu;                            // guards the four maps
    std::map<std::string, ImageRef> icons;        // at most 500
    std::map<std::string, bool> loading;          // a load is in progress
    std::map<std::string, SteadyTime> iconFailed; // earliest time of the next attempt
    std::map<std::string, int> iconAttempts;      // failed loads in a row

    ImageRef logoImage;        // set once at start; null when the built-in logo did not decode
    CreateBitmap createBitmap; // createDIBBitmap in the program

    // Expires with this record: a load that finishes after its owner is gone (a window closed
    // while an icon was on its way) hands back a continuation that then does nothing.
    std::shared_ptr<const int> lifetime = std::make_shared<const int>(0);
};

// 5 s after the first failure, doubling to at most 60 s.
std::chrono::seconds iconRetryDelay(int failures);

// The picture for an item's icon box: its icon when ready, else the logo. Starts a load of the
// item's reference on a background task when none is running and no retry delay is pending;
// the task's result comes back through `toUI` to iconLoaded. `images` must outlive the task.
ImageRef iconFor(IconImages& images, const std::shared_ptr<iconStore>& store, const Json& item,
                 const ToUI& toUI, SteadyTime now = std::chrono::steady_clock::now());

// The continuation of a load, on the UI thread: the icon made ready (evicting one when 500 are
// held) or the failure recorded with its retry time.
void iconLoaded(IconImages& images, const std::string& ref, Result<DecodedImage> loaded,
                SteadyTime now = std::chrono::steady_clock::now());

} // namespace velquin
