// Test-only: an IStream whose content is generated on the fly (byte i of the
// content is pattern_byte(i)), so streams of 100 MiB cost no memory, and whose
// misbehaviours are chosen per test.
#pragma once

#include <windows.h>
#include <objidl.h>
#include <wrl/client.h>

#include <algorithm>
#include <atomic>
#include <iterator>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>

#include "common/com_ptr.h"
#include "win/provider_start_line.h"

namespace tarnvik::test {

// i * 7 alone repeats every 256 bytes. Adding i / 251 makes bytes 256 apart differ, so a block
// stored at the wrong offset fails the check. For example, byte 1 is 7 and byte 251 is (1757 + 1)
// & 0xFF = 222.
inline std::byte pattern_byte(std::uint64_t i) { return static_cast<std::byte>((i * 7 + i / 251) & 0xFF); }

// True when `bytes` are the pattern from offset `first` on.
inline bool matches_pattern(std::span<const std::byte> bytes, std::uint64_t first = 0) {
    // An empty span matches.
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        if (bytes[i] != pattern_byte(first + i)) return false;
    }
    return true;
}

// The defaults describe a well-behaved stream: Stat succeeds with the true size, each Read fills
// as much of the request as the content allows, and nothing fails.
struct StreamBehaviour {
    std::uint64_t size = 0;
    std::uint64_t position = 0;               // where reading starts
    bool stat_fails = false;
    std::optional<std::uint64_t> stat_size{}; // reported instead of `size`
    ULONG max_per_read = ULONG_MAX;           // hands out fewer bytes than asked
    bool s_false_with_data = false;           // S_FALSE on every read that gives bytes
    std::optional<int> fail_after_reads{};   // read number N (0-based) and later fail
    HRESULT read_failure = STG_E_READFAULT;
    std::optional<int> over_report_at{};      // that read reports one byte more than asked
    bool stat_names_anyway = false;           // a CoTaskMem name despite STATFLAG_NONAME
    StartLine* meet_at_first_read = nullptr;  // the first read waits there for the others
    enum class Query { Normal, Fails, NullSuccess } sequential_query = Query::Normal;
};

class StreamDouble final : public IStream {
public:
    explicit StreamDouble(StreamBehaviour behaviour) : b_(behaviour), position_(behaviour.position) {}

    // refs_ starts at 1, and the returned ComPtr owns that reference, so a fresh double has one
    // owner.
    static Microsoft::WRL::ComPtr<StreamDouble> make(StreamBehaviour behaviour) {
        return adopt_com(new StreamDouble(behaviour));
    }

    // Observations.
    int reads = 0;
    int stat_calls = 0;
    int seeks = 0;
    ULONG smallest_ask = ULONG_MAX;
    ULONG largest_ask = 0;
    // AddRef then Release leaves the count unchanged and returns it; the caller's own reference
    // keeps it from reaching zero.
    ULONG references() { AddRef(); return Release(); }

    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** ppv) override {
        if (!ppv) return E_POINTER;
        *ppv = nullptr;
        if (riid == __uuidof(ISequentialStream)) {
            // Misbehaviour applies only to the ISequentialStream query; NullSuccess returns S_OK
            // with *ppv left null.
            if (b_.sequential_query == StreamBehaviour::Query::Fails) return E_NOINTERFACE;
            if (b_.sequential_query == StreamBehaviour::Query::NullSuccess) return S_OK;
        }
        if (riid == __uuidof(IUnknown) || riid == __uuidof(ISequentialStream) ||
            riid == __uuidof(IStream)) {
            *ppv = static_cast<IStream*>(this);
            AddRef();
            return S_OK;
        }
        return E_NOINTERFACE;
    }
    ULONG STDMETHODCALLTYPE AddRef() override { return ++refs_; }
    ULONG STDMETHODCALLTYPE Release() override {
        const ULONG count = --refs_;
        if (count == 0) delete this;
        return count;
    }

    HRESULT STDMETHODCALLTYPE Read(void* pv, ULONG cb, ULONG* read) override {
        // The number is taken before any failure check, so failing reads are counted too;
        // fail_after_reads = 3 means reads 0 to 2 succeed.
        const int number = reads++;
        // Only the first read waits, so in the concurrency test each thread has begun reading
        // before either one stores anything.
        if (number == 0 && b_.meet_at_first_read) b_.meet_at_first_read->arrive_and_wait();
        smallest_ask = std::min(smallest_ask, cb);
        largest_ask = std::max(largest_ask, cb);
        if (b_.fail_after_reads && number >= *b_.fail_after_reads) return b_.read_failure;
        // Clamped to zero when the position starts past the end. n is the smallest of the ask,
        // what is left and max_per_read.
        const std::uint64_t left = b_.size - std::min(b_.size, position_);
        const auto n = static_cast<ULONG>(std::min<std::uint64_t>({cb, left, b_.max_per_read}));
        auto* out = static_cast<std::byte*>(pv);
        for (ULONG i = 0; i < n; ++i) out[i] = pattern_byte(position_ + i);
        position_ += n;
        // An over-report claims cb + 1 whatever was actually written.
        if (read) *read = (b_.over_report_at == number) ? cb + 1 : n;
        // S_FALSE comes only when bytes were given, so the end of the content still returns S_OK
        // with zero bytes.
        return (b_.s_false_with_data && n > 0) ? S_FALSE : S_OK;
    }
    HRESULT STDMETHODCALLTYPE Write(const void*, ULONG, ULONG*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE Seek(LARGE_INTEGER, DWORD, ULARGE_INTEGER*) override {
        // Counted so tests can show the provider never seeks.
        ++seeks;
        return E_NOTIMPL;
    }
    HRESULT STDMETHODCALLTYPE SetSize(ULARGE_INTEGER) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE CopyTo(IStream*, ULARGE_INTEGER, ULARGE_INTEGER*,
                                     ULARGE_INTEGER*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE Commit(DWORD) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE Revert() override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE LockRegion(ULARGE_INTEGER, ULARGE_INTEGER, DWORD) override {
        return E_NOTIMPL;
    }
    HRESULT STDMETHODCALLTYPE UnlockRegion(ULARGE_INTEGER, ULARGE_INTEGER, DWORD) override {
        return E_NOTIMPL;
    }
    HRESULT STDMETHODCALLTYPE Stat(STATSTG* stat, DWORD flags) override {
        ++stat_calls;
        // On failure neither *stat nor stat_flags is touched.
        if (b_.stat_fails) return STG_E_ACCESSDENIED;
        *stat = {};
        stat->type = STGTY_STREAM;
        stat->cbSize.QuadPart = b_.stat_size.value_or(b_.size);
        if (b_.stat_names_anyway) {
            constexpr wchar_t kName[] = L"unasked.svg";
            // Allocated with CoTaskMemAlloc even though STATFLAG_NONAME asks for no name, leaving
            // the caller to free it.
            stat->pwcsName = static_cast<PWSTR>(::CoTaskMemAlloc(sizeof kName));
            if (stat->pwcsName) std::copy(std::begin(kName), std::end(kName), stat->pwcsName);
            handed_name = stat->pwcsName;
        }
        stat_flags = flags;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE Clone(IStream**) override { return E_NOTIMPL; }

    // Stays 0xFFFFFFFF until a Stat succeeds.
    DWORD stat_flags = 0xFFFFFFFF;
    PWSTR handed_name = nullptr;  // the name Stat handed out, if any

private:
    // Private, so only Release deletes the object.
    ~StreamDouble() = default;
    std::atomic<ULONG> refs_{1};
    StreamBehaviour b_;
    std::uint64_t position_;
};

}  // namespace tarnvik::test
