// The public header compiles as C++ on its own (no other include before it).
#include "KxIllumLib.h"

static_assert(sizeof(ILLUM_VGA_INFO) == 2756);
static_assert(noexcept(KxInitIllumLib()));
