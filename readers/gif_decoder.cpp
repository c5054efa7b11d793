#include "readers/gif_reader.h"
