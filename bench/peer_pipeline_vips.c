/* The peer of bench_peer_pipeline: the same job done by a short libvips
 * program, one shot at a time, libvips's own threads inside each.
 *
 *   peer_pipeline_vips OUT_DIR COMPRESSION THREADS PHOTO MASK [PHOTO MASK ...]
 *
 * For each pair: the 8-bit mask shot is inverted (the back-lit background is
 * white), slightly blurred and joined to the photo as its alpha; the result
 * is written as OUT_DIR/<photo name>.png with libvips's PNG writer at the
 * given zlib level. Exits 1 on the first failure. */
#include <vips/vips.h>

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

static int one_shot(char const* photo_path, char const* mask_path, char const* out_path, int compression)
{
    VipsImage* context = vips_image_new();
    VipsImage** t = (VipsImage**)vips_object_local_array(VIPS_OBJECT(context), 6);
    int failed = !(t[0] = vips_image_new_from_file(photo_path, "access", VIPS_ACCESS_SEQUENTIAL, NULL)) ||
                 !(t[1] = vips_image_new_from_file(mask_path, "access", VIPS_ACCESS_SEQUENTIAL, NULL)) ||
                 vips_extract_band(t[1], &t[2], 0, NULL) ||
                 vips_invert(t[2], &t[3], NULL) ||
                 vips_gaussblur(t[3], &t[4], 1.5, "precision", VIPS_PRECISION_INTEGER, NULL) ||
                 vips_bandjoin2(t[0], t[4], &t[5], NULL) ||
                 vips_pngsave(t[5], out_path, "compression", compression, NULL);
    g_object_unref(context);
    return failed;
}

int main(int argc, char** argv)
{
    if (VIPS_INIT(argv[0]))
        vips_error_exit(NULL);
    if (argc < 6 || (argc - 4) % 2 != 0) {
        fprintf(stderr, "usage: %s OUT_DIR COMPRESSION THREADS PHOTO MASK [PHOTO MASK ...]\n", argv[0]);
        return 2;
    }
    char const* out_dir = argv[1];
    int const compression = atoi(argv[2]);
    vips_concurrency_set(atoi(argv[3]));
    /* No operation cache: every shot is new. */
    vips_cache_set_max(0);
    for (int i = 4; i + 1 < argc; i += 2) {
        char const* name = strrchr(argv[i], '/');
        name = name ? name + 1 : argv[i];
        char out_path[4096];
        snprintf(out_path, sizeof out_path, "%s/%s.png", out_dir, name);
        if (one_shot(argv[i], argv[i + 1], out_path, compression)) {
            fprintf(stderr, "%s: %s\n", argv[i], vips_error_buffer());
            return 1;
        }
    }
    vips_shutdown();
    return 0;
}
