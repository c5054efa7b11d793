/* wuffs' GIF decoder as a benchmark peer: the first frame of a GIF in
   memory to 8-bit palette indices, top row first. Compiled straight from
   wuffs' single-file release outside this repository. */
#define WUFFS_IMPLEMENTATION
#define WUFFS_CONFIG__MODULES
#define WUFFS_CONFIG__MODULE__BASE
#define WUFFS_CONFIG__MODULE__GIF
#define WUFFS_CONFIG__MODULE__LZW
#include KELVORAN_WUFFS_C

#include <stdlib.h>

#include "bench/gif_peers.h"

/* Decodes one frame through a single exit that frees both blocks. It returns 0 on success, 1 when
   the decoder cannot be allocated, 2 when setup or the image header fails, 3 when out is too
   small, and 4 when the work buffer or the frame fails. The size is stored as soon as the header
   is read, so width and height are also set on 3 and 4. */
int PeerWuffsIndices(const unsigned char* data, size_t size, unsigned char* out, size_t outSize,
                     unsigned* width, unsigned* height) {
  wuffs_gif__decoder* dec = (wuffs_gif__decoder*)malloc(sizeof__wuffs_gif__decoder());
  if (dec == NULL) return 1;
  wuffs_base__status s = wuffs_gif__decoder__initialize(
      dec, sizeof__wuffs_gif__decoder(), WUFFS_VERSION, WUFFS_INITIALIZE__LEAVE_INTERNAL_BUFFERS_UNINITIALIZED);
  int result = 0;
  wuffs_base__io_buffer src = wuffs_base__ptr_u8__reader((uint8_t*)data, size, true);
  wuffs_base__image_config ic;
  uint8_t* work = NULL;
  if (s.repr == NULL) s = wuffs_gif__decoder__decode_image_config(dec, &ic, &src);
  if (s.repr != NULL) {
    result = 2;
  } else {
    *width = wuffs_base__pixel_config__width(&ic.pixcfg);
    *height = wuffs_base__pixel_config__height(&ic.pixcfg);
    /* Asking for an indexed format makes wuffs write palette indices instead of colours, which is
       what the caller compares. */
    wuffs_base__pixel_config__set(&ic.pixcfg, WUFFS_BASE__PIXEL_FORMAT__INDEXED__BGRA_BINARY,
                                  WUFFS_BASE__PIXEL_SUBSAMPLING__NONE, *width, *height);
    /* The palette's 1024 bytes come first, then the indices. */
    if ((size_t)*width * *height + 1024 > outSize) {
      result = 3;
    } else {
      wuffs_base__pixel_buffer pb;
      s = wuffs_base__pixel_buffer__set_from_slice(&pb, &ic.pixcfg, wuffs_base__make_slice_u8(out, outSize));
      const uint64_t cbWork = wuffs_gif__decoder__workbuf_len(dec).max_incl;
      /* malloc(0) may return NULL, which the test below would take for a failure, so at least one
         byte is requested. */
      work = (uint8_t*)malloc(cbWork != 0 ? cbWork : 1);
      if (s.repr == NULL && work != NULL) {
        s = wuffs_gif__decoder__decode_frame(dec, &pb, &src, WUFFS_BASE__PIXEL_BLEND__SRC,
                                             wuffs_base__make_slice_u8(work, cbWork), NULL);
      }
      /* In wuffs a status text that starts with '#' is an error; a mere note does not fail the
         frame. */
      if (work == NULL || (s.repr != NULL && s.repr[0] == '#')) result = 4;
    }
  }
  free(work);
  free(dec);
  return result;
}
