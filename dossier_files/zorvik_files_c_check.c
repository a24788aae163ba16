/* Compiles the entry-point header as C, so it stays usable from C. */
#include "dossier_files/zorvik_files.h"
