// Move-only owner of a VARIANT: initialised on construction, cleared with
// VariantClear on destruction and before every put().
#pragma once

#include <windows.h>
#include <oleauto.h>

#include "common/unique_resource.h"

namespace tarnvik {

class UniqueVariant {
public:
    UniqueVariant() noexcept { ::VariantInit(&value_); }
    UniqueVariant(UniqueVariant&& other) noexcept : value_(other.value_) {
        ::VariantInit(&other.value_);
    }
    UniqueVariant& operator=(UniqueVariant&& other) noexcept {
        if (this != &other) {
            reset();
            value_ = other.value_;
            ::VariantInit(&other.value_);
        }
        return *this;
    }
    UniqueVariant(const UniqueVariant&) = delete;
    UniqueVariant& operator=(const UniqueVariant&) = delete;
    ~UniqueVariant() { reset(); }

    // Adopts the BSTR: the variant frees it.
    static UniqueVariant from_bstr(UniqueBstr text) noexcept {
        UniqueVariant v;
        v.value_.vt = VT_BSTR;
        v.value_.bstrVal = text.release();
        return v;
    }
    // Adds a reference of its own to `object`.
    static UniqueVariant from_unknown(IUnknown* object) noexcept {
        UniqueVariant v;
        v.value_.vt = VT_UNKNOWN;
        v.value_.punkVal = object;
        if (object) object->AddRef();
        return v;
    }
    static UniqueVariant from_bool(bool value) noexcept {
        UniqueVariant v;
        v.value_.vt = VT_BOOL;
        v.value_.boolVal = value ? VARIANT_TRUE : VARIANT_FALSE;
        return v;
    }

    // Borrowed: a by-value VARIANT parameter gets this shallow copy, which the
    // callee does not own.
    [[nodiscard]] const VARIANT& get() const noexcept { return value_; }
    [[nodiscard]] VARTYPE type() const noexcept { return value_.vt; }
    // Clears the current value first.
    [[nodiscard]] VARIANT* put() noexcept {
        reset();
        return &value_;
    }
    void reset() noexcept {
        ::VariantClear(&value_);
        ::VariantInit(&value_);
    }

private:
    VARIANT value_;
};

}  // namespace tarnvik
