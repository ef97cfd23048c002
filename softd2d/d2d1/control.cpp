// The shared test-control state: armed failures, pitch padding, call record and
// live-object count.
#include <algorithm>
#include <array>
#include <atomic>
#include <cstring>
#include <mutex>
#include <vector>

#include "softd2d/com_table.h"
#include "softd2d/internal.h"

namespace softd2d {

// Holds the process-wide state that tests use to steer and observe the library: armed failures for
// each operation, a padding value for mapped pitch, a bounded record of calls, a copy of the last
// SVG document and a live-object counter. Everything except the live count and the recording
// switch sits in one mutex-guarded ControlState created on first use. Library code calls the
// softd2d_internal_ functions as it runs, while tests arm and read through the exported C
// functions. softd2d_reset clears the guarded state but leaves the live count and the recording
// switch as they were.
HRESULT STDMETHODCALLTYPE not_implemented_stub() noexcept { return E_NOTIMPL; }

namespace {

// Failure plan for one operation: calls counts invocations since arming, and calls numbered first
// onward fail with result, for count calls, or without end when count is 0.
struct Arming {
    bool armed = false;
    uint32_t calls = 0;
    uint32_t first = 0;
    uint32_t count = 0;
    HRESULT result = S_OK;
};

// A test that forgets to read the record must not exhaust memory.
constexpr std::size_t max_recorded_calls = 1u << 20;

struct ControlState {
    std::mutex mutex;
    std::array<Arming, SOFTD2D_OP_COUNT> armings{};
    std::vector<softd2d_call> calls;
    std::vector<uint8_t> last_document;
    uint32_t pitch_padding = 0;
};

ControlState& state() {
    static ControlState instance;
    return instance;
}

std::atomic<long> live_objects{0};
std::atomic<bool> recording{true};

}  // namespace

uint32_t map_pitch_padding() noexcept {
    std::lock_guard lock(state().mutex);
    return state().pitch_padding;
}

}  // namespace softd2d

using namespace softd2d;

extern "C" {

void softd2d_reset(void) {
    std::lock_guard lock(state().mutex);
    state().armings = {};
    state().calls.clear();
    state().last_document.clear();
    state().pitch_padding = 0;
}

void softd2d_fail_calls(uint32_t op, uint32_t first, uint32_t count, HRESULT result) {
    if (op >= SOFTD2D_OP_COUNT) return;
    std::lock_guard lock(state().mutex);
    // Re-arming an operation restarts its invocation counter at 0.
    state().armings[op] = Arming{true, 0, first, count, result};
}

void softd2d_set_map_pitch_padding(uint32_t extra_bytes) {
    std::lock_guard lock(state().mutex);
    state().pitch_padding = extra_bytes;
}

long softd2d_live_objects(void) { return live_objects.load(); }

uint32_t softd2d_call_count(void) {
    std::lock_guard lock(state().mutex);
    return static_cast<uint32_t>(state().calls.size());
}

BOOL softd2d_get_call(uint32_t index, softd2d_call* call) {
    std::lock_guard lock(state().mutex);
    if (!call || index >= state().calls.size()) return FALSE;
    *call = state().calls[index];
    return TRUE;
}

HRESULT softd2d_internal_injected_failure(uint32_t op) {
    if (op >= SOFTD2D_OP_COUNT) return S_OK;
    std::lock_guard lock(state().mutex);
    Arming& arming = state().armings[op];
    if (!arming.armed) return S_OK;
    // Numbers start at 1; with first 2 and count 3, call 1 and calls 5 onward succeed, while calls
    // 2, 3 and 4 return the armed result.
    const uint32_t number = ++arming.calls;
    if (number < arming.first) return S_OK;
    if (arming.count != 0 && number - arming.first >= arming.count) return S_OK;
    return arming.result;
}

void softd2d_set_call_recording(BOOL on) { recording = on != FALSE; }

void softd2d_internal_record(const softd2d_call* call) {
    if (!call || !recording.load(std::memory_order_relaxed)) return;
    std::lock_guard lock(state().mutex);
    // Once the cap of 1,048,576 entries is reached, further calls are dropped silently and
    // call_count stays at the cap.
    if (state().calls.size() < max_recorded_calls) state().calls.push_back(*call);
}

void softd2d_internal_keep_document(const uint8_t* bytes, std::size_t size) {
    if (!recording.load(std::memory_order_relaxed)) return;
    std::lock_guard lock(state().mutex);
    state().last_document.assign(bytes, bytes + size);
}

uint32_t softd2d_last_document_bytes(void* buffer, uint32_t capacity) {
    std::lock_guard lock(state().mutex);
    const std::vector<uint8_t>& kept = state().last_document;
    if (buffer) std::memcpy(buffer, kept.data(), std::min<std::size_t>(capacity, kept.size()));
    // Returns the full size even when capacity is smaller, so a caller can pass a null buffer to
    // learn the size first.
    return static_cast<uint32_t>(kept.size());
}

void softd2d_internal_count_object(int delta) { live_objects.fetch_add(delta); }

}  // extern "C"
