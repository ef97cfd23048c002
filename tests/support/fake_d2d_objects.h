// Test-only: D2dResources bundles made of counting stand-in objects, which
// record the order of their final releases.
#pragma once

#include <windows.h>

#include <atomic>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "render/d2d_resources.h"

namespace tarnvik::test {

class ReleaseRecorder {
public:
    // A bundle whose three objects report here when their last reference goes.
    std::unique_ptr<D2dResources> make_bundle(bool com_initialized = false);
    std::vector<std::string> released() const;

private:
    struct Log {
        mutable std::mutex lock;
        std::vector<std::string> names;
    };
    std::shared_ptr<Log> log_ = std::make_shared<Log>();
};

}  // namespace tarnvik::test
