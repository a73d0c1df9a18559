/* A tiny C host built against the installed library: it must compile as C99 and link. */
#include <kvxio.h>
#include <stdio.h>

int main(void)
{
    /* Before initialize every device call reports that the library is not initialised. */
    int32_t status = isOpen();
    printf("isOpen before initialize: %d\n", (int)status);
    return status == KVXIO_NOT_INITIALIZED ? 0 : 1;
}
