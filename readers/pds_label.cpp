#include "readers/pds_label.h"
