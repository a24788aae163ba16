/* Compiles the entry-point header as C, so it stays usable from C. */
#include "text_export/zorvik_text.h"
