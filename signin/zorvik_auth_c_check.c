/* Compiled as C with every build: the entry-point header must stay plain C. */
#include "signin/zorvik_auth.h"

typedef int32_t (*zorvik_auth_probe)(void);
static const zorvik_auth_probe zorvik_auth_probes[] = {zorvik_auth_active, zorvik_auth_closed};
const void* zorvik_auth_c_check(void) { return zorvik_auth_probes; }
