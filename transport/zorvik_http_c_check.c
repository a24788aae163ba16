/* Compiled as C with every build: the entry-point header must stay plain C. */
#include "transport/zorvik_http.h"

typedef int32_t (*zorvik_http_probe)(void);
static const zorvik_http_probe zorvik_http_probes[] = {zorvik_http_context_active, zorvik_http_context_closed};
const void* zorvik_http_c_check(void) { return zorvik_http_probes; }
