/* Every name of the .def file, taken by address through the public header:
 * a name that the header does not declare fails to compile, one that the
 * shared library does not export fails to link. The list comes from the .def
 * file (KxIllumLibExports.h is made from it at configure time). At run time
 * each address must be the library's symbol of that very name. */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <stdio.h>
#include <string.h>

#include "KxIllumLib.h"

typedef void (*AnyFunction)(void);

typedef struct {
    const char* name;
    AnyFunction address;
} Export;

static const Export kExports[] = {
#define KX_EXPORT(name, ordinal) {#name, (AnyFunction)&name},
#include "KxIllumLibExports.h"
#undef KX_EXPORT
};

int main(void) {
    const size_t count = sizeof kExports / sizeof kExports[0];
    int failures = 0;
    size_t i;
    for (i = 0; i < count; ++i) {
        Dl_info where;
        void* address;
        memset(&where, 0, sizeof where);
        memcpy(&address, &kExports[i].address, sizeof address);
        if (dladdr(address, &where) == 0 || where.dli_sname == NULL || where.dli_fname == NULL ||
            strcmp(where.dli_sname, kExports[i].name) != 0 || strstr(where.dli_fname, "KxIllumLib") == NULL) {
            printf("%s: resolves to %s in %s\n", kExports[i].name, where.dli_sname ? where.dli_sname : "(none)",
                   where.dli_fname ? where.dli_fname : "(none)");
            ++failures;
        }
    }
    printf("def names: %u declared, linked and found in the library, %d failed\n", (unsigned)count, failures);
    return failures == 0 ? 0 : 1;
}
