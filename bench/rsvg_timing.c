/* librsvg in-process, for the stage benchmark's comparison: for each file of a
 * list, the best of three runs of parsing its bytes (already read into memory,
 * as the DLL's are in its stream) and drawing the document with cairo into a
 * 256 x 256 surface, its width x height viewport fitted into the square as the
 * thumbnail is. Prints "ms<TAB>file" lines. Built by scripts/bench-stages.sh
 * only; nothing of it goes into the product. Not a test.
 *   rsvg_timing LIST */
#include <librsvg/rsvg.h>

#include <stdio.h>
#include <string.h>
#include <time.h>

enum { EDGE = 256, RUNS = 3 };

static double now_ms(void) {
    struct timespec t;
    clock_gettime(CLOCK_MONOTONIC, &t);
    return t.tv_sec * 1e3 + t.tv_nsec / 1e6;
}

static void draw(const guint8* bytes, gsize size) {
    RsvgHandle* handle = rsvg_handle_new_from_data(bytes, size, NULL);
    if (!handle) return;
    rsvg_handle_set_dpi(handle, 96.0);
    cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, EDGE, EDGE);
    cairo_t* cr = cairo_create(surface);
    RsvgRectangle viewport = {0, 0, EDGE, EDGE};
    double width = 0, height = 0;
    if (rsvg_handle_get_intrinsic_size_in_pixels(handle, &width, &height) && width > 0 && height > 0) {
        const double scale = EDGE / (width > height ? width : height);
        viewport.x = (EDGE - width * scale) / 2;
        viewport.y = (EDGE - height * scale) / 2;
        viewport.width = width * scale;
        viewport.height = height * scale;
    }
    rsvg_handle_render_document(handle, cr, &viewport, NULL);
    cairo_surface_flush(surface);
    cairo_destroy(cr);
    cairo_surface_destroy(surface);
    g_object_unref(handle);
}

int main(int argc, char** argv) {
    if (argc != 2) {
        fputs("usage: rsvg_timing LIST\n", stderr);
        return 2;
    }
    FILE* list = fopen(argv[1], "r");
    if (!list) return 2;
    char line[4096];
    while (fgets(line, sizeof line, list)) {
        line[strcspn(line, "\n")] = '\0';
        if (!line[0]) continue;
        gchar* bytes = NULL;
        gsize size = 0;
        if (!g_file_get_contents(line, &bytes, &size, NULL)) continue;
        double best = 0;
        for (int run = 0; run < RUNS; ++run) {
            const double start = now_ms();
            draw((const guint8*)bytes, size);
            const double ms = now_ms() - start;
            if (run == 0 || ms < best) best = ms;
        }
        g_free(bytes);
        printf("%.4f\t%s\n", best, line);
    }
    fclose(list);
    return 0;
}
