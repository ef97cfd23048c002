/* Test control of the Direct2D / Direct3D 11 stand-in (d2d1.dll, d3d11.dll).
 *
 * Exported by our d2d1.dll for tests only: provoke failures that real hardware
 * produces rarely, pad the row pitch of mapped bitmaps, count live objects and
 * read back the calls made with their key arguments. Link the test against the
 * `softd2d_d2d1` target to use it. */
#pragma once

#include <windows.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Operations, as recorded and as targets of injected failures. */
enum softd2d_op {
    SOFTD2D_OP_CREATE_HARDWARE_DEVICE = 1, /* D3D11CreateDevice, hardware driver */
    SOFTD2D_OP_CREATE_WARP_DEVICE,         /* D3D11CreateDevice, WARP driver */
    SOFTD2D_OP_CREATE_FACTORY,             /* D2D1CreateFactory */
    SOFTD2D_OP_CREATE_DEVICE,              /* ID2D1Factory1::CreateDevice */
    SOFTD2D_OP_CREATE_DEVICE_CONTEXT,      /* ID2D1Device::CreateDeviceContext */
    SOFTD2D_OP_CREATE_BITMAP,
    SOFTD2D_OP_SET_TARGET,
    SOFTD2D_OP_BEGIN_DRAW,
    SOFTD2D_OP_CLEAR,
    SOFTD2D_OP_END_DRAW,
    SOFTD2D_OP_CREATE_SVG_DOCUMENT,
    SOFTD2D_OP_GET_ROOT,
    SOFTD2D_OP_GET_ATTRIBUTE,
    SOFTD2D_OP_SET_ATTRIBUTE,
    SOFTD2D_OP_REMOVE_ATTRIBUTE,
    SOFTD2D_OP_DRAW_SVG_DOCUMENT,
    SOFTD2D_OP_CREATE_EFFECT,
    SOFTD2D_OP_SET_INPUT,
    SOFTD2D_OP_DRAW_IMAGE,
    SOFTD2D_OP_COPY_FROM_BITMAP,
    SOFTD2D_OP_MAP,
    SOFTD2D_OP_UNMAP,
    SOFTD2D_OP_GET_ATTRIBUTE_LENGTH,
    SOFTD2D_OP_COUNT
};

/* Bits of softd2d_call.pointers: which optional pointer arguments were non-null. */
enum {
    SOFTD2D_PTR_DATA = 1,          /* CreateBitmap source data */
    SOFTD2D_PTR_COLOR_CONTEXT = 2, /* CreateBitmap colour context */
    SOFTD2D_PTR_TAG1 = 4,          /* EndDraw tags */
    SOFTD2D_PTR_TAG2 = 8,
    SOFTD2D_PTR_OFFSET = 16,       /* DrawImage offset */
    SOFTD2D_PTR_RECT = 32,         /* DrawImage / CopyFromBitmap source rectangle */
    SOFTD2D_PTR_POINT = 64,        /* CopyFromBitmap destination point */
    SOFTD2D_PTR_ADAPTER = 128,     /* D3D11CreateDevice adapter, levels, context, ... */
    SOFTD2D_PTR_FEATURE_LEVELS = 256,
    SOFTD2D_PTR_IMMEDIATE_CONTEXT = 512,
    SOFTD2D_PTR_REACHED_LEVEL = 1024,
    SOFTD2D_PTR_SOFTWARE_MODULE = 2048
};

/* One recorded call. Fields that an operation does not use stay zero.
 * object/other are small ids the stand-in gives its bitmaps and effects (0: none
 * or not ours): CREATE_BITMAP gives the new bitmap's id in object, SET_TARGET the
 * target, COPY_FROM_BITMAP the destination in object and the source in other,
 * SET_INPUT the effect in object and the input in other, DRAW_IMAGE the drawn
 * image (an effect's id or a bitmap's) in object, MAP/UNMAP the bitmap. */
struct softd2d_call {
    uint32_t op;
    int32_t result;          /* HRESULT returned (S_OK for void methods) */
    uint32_t width, height;  /* CreateBitmap size */
    uint32_t pitch;          /* CreateBitmap pitch; Map: row pitch handed out */
    uint32_t format;         /* DXGI_FORMAT */
    uint32_t alpha_mode;     /* D2D1_ALPHA_MODE */
    uint32_t options;        /* bitmap, context or map options; factory type */
    float dpi_x, dpi_y;
    float viewport_width, viewport_height; /* CreateSvgDocument */
    uint32_t driver_type, flags, sdk_version, feature_level_count; /* D3D11CreateDevice */
    uint32_t debug_level;    /* D2D1CreateFactory */
    uint32_t interpolation, composite; /* DrawImage */
    uint32_t index;          /* SetInput index; attribute string type */
    uint32_t count;          /* SetInput invalidate; GetAttributeValue buffer count;
                                GetAttributeValueLength length */
    uint32_t pointers;       /* SOFTD2D_PTR_* */
    uint32_t object, other;
    float color[4];          /* Clear: r, g, b, a */
    wchar_t name[64];        /* attribute name */
    wchar_t value[256];      /* attribute value set or read (truncated) */
    /* DrawSvgDocument: the engine's work units spent, the draw's limit, and
     * whether the limit cut the drawing short. */
    uint64_t work, work_limit;
    uint32_t work_exhausted;
};

/* Forget injected failures, pitch padding and recorded calls (not live objects). */
void softd2d_reset(void);

/* Any op that returns an HRESULT can be made to fail; a failing GetRoot delivers
 * no root (the other void methods SetTarget, BeginDraw, Clear, DrawSvgDocument,
 * SetInput and DrawImage cannot fail).
 * Counting the calls of `op` made from now on (the next call is number 1), calls
 * number first .. first + count - 1 fail with `result` (count 0: every call from
 * `first` on). A later arming of the same op replaces this one. */
void softd2d_fail_calls(uint32_t op, uint32_t first, uint32_t count, HRESULT result);

/* Map hands out a row pitch of width * 4 + extra_bytes. */
void softd2d_set_map_pitch_padding(uint32_t extra_bytes);

/* COM objects of both DLLs alive now. */
long softd2d_live_objects(void);

/* Turns the call record on (the default) or off; benchmarks turn it off so
 * that the record's lock and memory are not what they measure. */
void softd2d_set_call_recording(BOOL on);

/* The bytes that the latest CreateSvgDocument read from its stream, while the
 * call record is on (reset forgets them): copies at most `capacity` of them
 * into `buffer` (which may be null when `capacity` is 0) and returns how many
 * there are. */
uint32_t softd2d_last_document_bytes(void* buffer, uint32_t capacity);

/* Recorded calls, oldest first. get_call returns FALSE past the end. */
uint32_t softd2d_call_count(void);
BOOL softd2d_get_call(uint32_t index, struct softd2d_call* call);

#ifdef __cplusplus
}
#endif
