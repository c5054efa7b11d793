/* The benchmark peers compiled apart from the project's own code. */
#pragma once

#include <stddef.h>

#ifdef __cplusplus
extern "C" {
#endif

/* wuffs: 1024 bytes of palette, then width x height indices, into out. 0 on success. */
int PeerWuffsIndices(const unsigned char* data, size_t size, unsigned char* out, size_t outSize,
                     unsigned* width, unsigned* height);

#ifdef __cplusplus
}
#endif
