// Test-only: the description of the COM error object pending on this thread.
#pragma once

#include <oaidl.h>
#include <wrl/client.h>

#include <string>

#include "common/unique_resource.h"
#include "common/win_text.h"

namespace tarnvik::test {

// Takes the thread's error object; empty when there is none (or no description).
inline std::string error_description() {
    Microsoft::WRL::ComPtr<IErrorInfo> info;
    if (::GetErrorInfo(0, &info) != S_OK || !info) return {};
    UniqueBstr text;
    info->GetDescription(text.put());
    return text ? from_wide(text.get()) : std::string();
}

}  // namespace tarnvik::test
